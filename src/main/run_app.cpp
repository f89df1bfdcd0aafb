#include "main/run_app.h"

#include <cstdio>

namespace vocaria {

int run_app(int, char**) {
    std::fputs("The desktop host is not built yet; use build/vocaria-ipc to drive the native side.\n",
               stderr);
    return 1;
}

}  // namespace vocaria
