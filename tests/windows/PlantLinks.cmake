# Makes the links the extraction tests plant in a target: a link to a directory outside it and
# a link to a file outside it. Made anew on every run, from the Linux side.
file(REMOVE_RECURSE ${LINKS})
file(MAKE_DIRECTORY ${LINKS}/outside ${LINKS}/target)
file(WRITE ${LINKS}/outside/kept.txt "outside\n")
file(CREATE_LINK ../outside ${LINKS}/target/maps SYMBOLIC)
file(CREATE_LINK ../outside/kept.txt ${LINKS}/target/readme.txt SYMBOLIC)
# A source tree for the import: a link to a folder inside it, a link back to a folder being
# walked, and a link to a directory outside it.
file(MAKE_DIRECTORY ${LINKS}/import/src/sub)
file(WRITE ${LINKS}/import/src/sub/s.txt "inside\n")
file(CREATE_LINK sub ${LINKS}/import/src/alias SYMBOLIC)
file(CREATE_LINK .. ${LINKS}/import/src/sub/back SYMBOLIC)
file(CREATE_LINK ../../outside ${LINKS}/import/src/away SYMBOLIC)
