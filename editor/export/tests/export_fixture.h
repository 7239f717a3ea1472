#pragma once
// A small configuration with every kind of tag the wizard lists: plain SNMP tags with and without
// an offset and history, a trap tag with its variables, derived tags of the UserDefined
// sub-device, texts with commas and quotes; and a second device that stays unchecked.

#include <string>
#include <vector>

#include "editor/export/export_tree.h"
#include "editor/pointfile/tests/pointfile_fixture.h"

namespace orvalis::editor::exporting::test {

class ExportTest : public pointfile::test::PointFileTest {
  protected:
    // Switch1 and Ups1 as described above.
    void BuildSmallConfig();
    // Device `name` with `count` plain tags named tag000, tag001, ...
    void BuildLargeDevice(const std::string& name, int count);
    std::vector<ExportDevice> Devices() { return DevicesOf(store_.Get()); }
};

std::string ReadFile(const std::string& path);
// The expected file of this name from the tests' data folder.
std::string Expected(const std::string& name);
// A fixed local time: Monday, December 14, 2026.
std::tm FixedDate();

}  // namespace orvalis::editor::exporting::test
