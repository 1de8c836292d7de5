#pragma once

#include <VmbCPP/VmbCPP.h>

#include <functional>
#include <map>
#include <string>

// The texts of the Vimba X result codes, filled during static initialisation.
extern const std::map<VmbInt32_t, std::string> vmb_error_texts;

// The table's text for the code, else "error " followed by the code.
std::string vmb_error_text(VmbInt32_t code);

// Throws std::runtime_error(location + ": " + vmb_error_text(code)) unless code is 0.
void vmb_check(VmbInt32_t code, const std::string& location);

#define VMB_STRINGIFY_LINE(line) #line
#define VMB_LOCATION_AT(line) __FILE__ ":" VMB_STRINGIFY_LINE(line)
#define VMB_LOCATION VMB_LOCATION_AT(__LINE__)
#define VMB_CHECK(expr) vmb_check((expr), VMB_LOCATION)

// Reads an SDK string in the two-call form: the length first, then the text. Each call is
// checked at `location`; a length of 0 gives an empty string and a failed allocation counts
// as VmbErrorResources.
std::string vmb_read_string(const std::function<VmbErrorType(char*, VmbUint32_t&)>& read,
                            const std::string& location);
