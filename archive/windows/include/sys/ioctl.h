// The console's width, as TIOCGWINSZ gives a terminal's.
#pragma once
#define TIOCGWINSZ 0x5413
struct winsize {
    unsigned short ws_row;
    unsigned short ws_col;
    unsigned short ws_xpixel;
    unsigned short ws_ypixel;
};
int ioctl(int descriptor, unsigned long request, winsize* size);
