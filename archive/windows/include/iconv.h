// Code-page conversion to and from UTF-8 over MultiByteToWideChar and WideCharToMultiByte, with
// iconv's calling convention (EILSEQ at a sequence the target cannot take, E2BIG when the output
// is full), for the code pages Windows itself knows.
#pragma once
#include <cstddef>
using iconv_t = void*;
iconv_t iconv_open(const char* to, const char* from);
std::size_t iconv(iconv_t handle, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);
int iconv_close(iconv_t handle);
