// A process that leaks on purpose, for the test of the sanitizer build's leak check.
// "own": a block of our own; "fontconfig": a pattern made inside fontconfig.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>

namespace {

void* volatile lastBlock;

[[gnu::noinline]] void leakOwnBlock() {
    lastBlock = std::malloc(4096);
    lastBlock = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "own") == 0) leakOwnBlock();
    else if (std::strcmp(argv[1], "fontconfig") == 0) FcPatternCreate();
    else return 2;
    return 0;
}
