#pragma once
// For tests: a private temporary folder that the registry hives point at while the object
// lives, so no test touches /etc or the user's home. Header-only, so any test can use it.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvalis::testing {

class TempHives {
  public:
    explicit TempHives(const std::string& tag = "orvalis-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        dir_ = pattern;
        for (const char* var : {"ORVALIS_MACHINE_HIVE", "ORVALIS_USER_HIVE", "ORVALIS_CLASSES_HIVE"}) {
            ::setenv(var, dir_.c_str(), 1);
        }
    }
    ~TempHives() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempHives(const TempHives&) = delete;
    TempHives& operator=(const TempHives&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

}  // namespace orvalis::testing
