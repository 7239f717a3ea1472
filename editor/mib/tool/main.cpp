// orvalis-mib: the MIB compiler on the command line.

#include <iostream>

#include "editor/mib/tool/mib_tool.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return orvalis::mib::RunMibTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
