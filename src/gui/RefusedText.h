#pragma once

#include <string>

// Red text beside or under a field: why the value typed or asked for was not taken.
void refused_text(const std::string& text);
