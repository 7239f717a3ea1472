// vaultrite: stores the Kiteform editor's changed password after the editor ended.

#include <iostream>
#include <string>
#include <vector>

#include "editor/password/vaultrite.h"

int main(int argc, char** argv) {
    return orvalis::editor::password::RunVaultrite(std::vector<std::string>(argv + 1, argv + argc), std::cin,
                                                   std::cerr);
}
