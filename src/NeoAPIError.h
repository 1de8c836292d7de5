#pragma once

#include <neoapi/neoapi.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// neoAPI reports failures with its own exception kinds, which do not derive from
// std::exception and so would pass every handler of the program unseen. These helpers turn
// them into the program's errors where SDK calls are made.

// "<context>: <the exception's description>"
std::string neoapi_error_text(const std::string& context, const NeoAPI::NeoException& error);

// Runs body; an SDK exception leaving it is raised again as std::runtime_error.
template <typename Body>
decltype(auto) neoapi_call(const std::string& context, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const NeoAPI::NeoException& error) {
        throw std::runtime_error(neoapi_error_text(context, error));
    }
}

// Runs body; an SDK exception leaving it is logged and false returned. For callers that
// must carry on, such as a panel writing a feature the camera refuses.
bool neoapi_logged(const std::string& context, const std::function<void()>& body);
