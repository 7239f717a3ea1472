#pragma once
// Writing a generated template: the whole text goes to a temporary file beside the target, is
// flushed to disk and then renamed over it, so that an existing template is replaced only by a
// complete new one and never left half-written when generation fails, is cancelled or the disk
// fills up.

#include <string>
#include <string_view>

namespace orvalis::mib {

class TemplateFileWriter {
  public:
    TemplateFileWriter() = default;
    ~TemplateFileWriter();  // a temporary file not committed is removed
    TemplateFileWriter(const TemplateFileWriter&) = delete;
    TemplateFileWriter& operator=(const TemplateFileWriter&) = delete;

    // Creates the temporary file beside `path`. False, with the system's reason in *error, when
    // the folder does not allow it.
    bool Open(const std::string& path, std::string* error);
    // Writes the UTF-8 text in the point files' code page and puts the file in place of the
    // target. False, with the system's reason, when that fails; the target is then as it was.
    bool Commit(std::string_view utf8, std::string* error);

  private:
    void Discard();
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

// Open and Commit in one.
bool WriteTemplateFile(const std::string& path, std::string_view utf8, std::string* error);

}  // namespace orvalis::mib
