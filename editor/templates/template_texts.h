/*
 * The fixed texts the template generator and its wizard show the user: progress lines, message-box
 * texts and dialog captions, kept as compile-time constants in one namespace.
 */
#pragma once
// The template generator's texts, as the user sees them.

namespace orvalis::templates::texts {

inline constexpr const char* kRegistryFailed = "Failed to open the registry!";
inline constexpr const char* kNoTemplateDir = "Failed to get the template directory.";
// The progress lines name the generation's steps: the generator file, the template file, the
// header, the public part expanded from the generator file and the private MIB files.
inline constexpr const char* kOpeningInput = "Opening Input File...";
inline constexpr const char* kNoUpsGenerator = "Couldn't open UPS template file";
inline constexpr const char* kNoGenerator = "Couldn't open template file";
inline constexpr const char* kOpeningOutput = "Opening Template File...";
inline constexpr const char* kNoOutput = "Couldn't open output file";
inline constexpr const char* kWritingHeader = "Writing Header...";
inline constexpr const char* kWritingPublic = "Writing Public MIB Section...";
inline constexpr const char* kProcessingPrivate = "Processing Private MIB Files...";
inline constexpr const char* kGenerated = "Template has been generated";

// The wizard and its dialogs.
inline constexpr const char* kWizardTitle = "Generate Template Wizard";
inline constexpr const char* kProgressTitle = "Generating Template";
// The adjacent literals join into one text; every piece but the last ends with a space, so the
// words at the joins stay apart, and the sentences are kept two spaces apart.
inline constexpr const char* kNoAddress =
    "You have not specified the IP address of the device. If you continue to generate the template, it is "
    "likely "
    "to be incomplete.  Press OK to generate the template anyway.  Press Cancel to stop without generating "
    "the "
    "template.";
inline constexpr const char* kEnterName = "Enter a name for the generated template.";
inline constexpr const char* kTooManyFiles = "Too many files selected. Try again with fewer files.";
inline constexpr const char* kDeletionError = "Deletion error!";
// Port-count prompts for kSwitch and kOther, the two device types for which HasPorts is true.
inline constexpr const char* kSwitchPorts = "Number of ethernet ports in switch.";
inline constexpr const char* kOtherPorts = "Number of ethernet ports in device.";
inline constexpr const char* kTemplateNotFound = "Device Template Not Found";
inline constexpr const char* kGenerateFromMibs = "Generate Template from MIB Documents";
inline constexpr const char* kUseGeneric = "Use Generic Template";

}  // namespace orvalis::templates::texts
