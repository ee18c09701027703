// --port list, each driver's part in the drivers' order, and the helpers the drivers' parts share.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "port/driver.h"
#include "port/listing.h"

// A directory that cannot be opened gives an empty list: with ec passed, the iterator starts at
// its end instead of throwing.
std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    // Plain character order, so parport10 comes before parport2.
    std::sort(names.begin(), names.end());
    return names;
}

bool NumberedName(const std::string& name, const char* prefix) {
    std::string p = prefix;
    // At least one digit must follow the prefix and nothing else may: with "parport", "parport0"
    // passes, while "parport" and "parport1a" fail.
    return name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
           name.find_first_not_of("0123456789", p.size()) == std::string::npos;
}

std::string PortListText(const std::string& sys_root, const std::string& dev_root) {
    std::string text;
    for (int i = 0; i < PortDriverCount; ++i) {
        if (PortDrivers[i]->list != nullptr) text += PortDrivers[i]->list(sys_root, dev_root);
    }
    return text;
}
