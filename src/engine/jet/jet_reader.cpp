#include "engine/jet/jet_reader.h"

#include <cstring>
#include <fstream>

#include "engine/error.h"

namespace engine::jet {

namespace {
bool header(const std::string& path, char (&head)[32], std::streamsize& got) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(head, sizeof head);
    got = in.gcount();
    return true;
}
}  // namespace

bool isJetFile(const std::string& path) {
    char head[32] = {};
    std::streamsize got = 0;
    if (!header(path, head, got) || got < 19) return false;
    return std::memcmp(head + 4, "Standard Jet DB", 15) == 0 || std::memcmp(head + 4, "Standard ACE DB", 15) == 0;
}

std::string versionOf(const std::string& path) {
    char head[32] = {};
    std::streamsize got = 0;
    if (!header(path, head, got) || got < 21) return "3.0";
    switch (static_cast<unsigned char>(head[0x14])) {
    case 0: return "3.0";
    case 1: return "4.0";
    default: return "12.0";
    }
}

std::string snapshotFor(const std::string& path) {
    throw Error(3343, "The file '" + path + "' is a Jet database file; this version of the program cannot read Jet files yet.");
}

}  // namespace engine::jet
