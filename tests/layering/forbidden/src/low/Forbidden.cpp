// A tree with one forbidden open; the commented fopen("x", "r") and the string below are not.
#include <cstdio>

const char* kText = "std::ifstream open(";

std::FILE* OpenIt(const char* path) {
    return std::fopen(path, "r");
}
