#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A failure reported by aravis through its error out-value.
class AravisError : public std::exception {
public:
    int32_t code;
    std::string message;

    AravisError(int32_t code, std::string message) : code(code), message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
};
