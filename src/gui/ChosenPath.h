#pragma once

#include <string>

// A chooser's answer without its trailing "/" and newline characters (zenity ends its
// answer with a newline; a folder may be given with a final slash).
std::string strip_chosen_path(std::string answer);
