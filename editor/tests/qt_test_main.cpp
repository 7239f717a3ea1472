// main() of the editor's widget test binaries that have no main of their own.

#include "platform/testing/qt_test_main.h"

int main(int argc, char** argv) {
    return orvalis::testing::RunQtTests(argc, argv, "orvalis-editor");
}
