// The SDK includes this header by its Windows name; Debian's mingw-w64 ships it in lower case.
#include <eventtoken.h>
