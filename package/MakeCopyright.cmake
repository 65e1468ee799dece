# Writes the package's copyright file: the header, then the bundled font's license indented as
# the machine-readable format wants (an empty line becomes " .").
file(READ ${HEADER} header)
file(READ ${FONT_LICENSE} license)
string(REPLACE "\r" "" license "${license}")
string(STRIP "${license}" license)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE ${OUTPUT} "${header} ${license}\n")
