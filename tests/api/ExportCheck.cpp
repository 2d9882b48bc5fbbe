// Loads the built shared library and checks its dynamic symbol table against the public
// interface: every C name the headers declare resolves with dlsym, and every defined dynamic
// symbol is either such a name or matches one of the C++ export patterns.
// Usage: oxv_export_check <library> <exported C names file> <C++ patterns file>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

std::vector<std::string> ReadLines(const char* path, bool patterns) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (patterns && line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: oxv_export_check <library> <names> <patterns>\n";
        return 2;
    }
    const std::vector<std::string> names = ReadLines(argv[2], false);
    const std::vector<std::string> patterns = ReadLines(argv[3], true);
    int failures = 0;

    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::cerr << "dlopen failed: " << dlerror() << "\n";
        return 1;
    }
    for (const std::string& n : names) {
        if (!dlsym(lib, n.c_str())) {
            std::cerr << "declared but not exported: " << n << "\n";
            ++failures;
        }
    }

    const std::string cmd = std::string("nm -D --defined-only '") + argv[1] + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return 1;
    const std::set<std::string> declared(names.begin(), names.end());
    char buf[4096];
    int symbols = 0;
    while (std::fgets(buf, sizeof buf, pipe.get())) {
        // "<address> <type> <name>"; version nodes are absolute symbols (type A).
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const auto sp2 = line.rfind(' ');
        if (sp2 == std::string::npos || sp2 < 2) continue;
        const char type = line[sp2 - 1];
        std::string name = line.substr(sp2 + 1);
        if (const auto at = name.find('@'); at != std::string::npos) name.resize(at);
        if (type == 'A') continue;
        ++symbols;
        if (declared.count(name)) continue;
        const std::string demangled = Demangle(name);
        bool allowed = false;
        for (const std::string& p : patterns)
            if (fnmatch(p.c_str(), demangled.c_str(), 0) == 0) allowed = true;
        if (!allowed) {
            std::cerr << "exported but not declared: " << name << " (" << demangled << ")\n";
            ++failures;
        }
    }
    std::cout << names.size() << " declared C names, " << symbols << " exported symbols, " << failures
              << " problems\n";
    dlclose(lib);
    return failures == 0 ? 0 : 1;
}
