/*
 * Turns SDK exceptions into text, and into a log line plus a false result for callers that carry
 * on.
 */
#include "NeoAPIError.h"

#include "Log.h"

std::string neoapi_error_text(const std::string& context, const NeoAPI::NeoException& error) {
    return context + ": " + error.GetDescription().c_str();
}

bool neoapi_logged(const std::string& context, const std::function<void()>& body) {
    try {
        body();
        // Only NeoException is handled; other exceptions from body reach the caller.
        return true;
    } catch (const NeoAPI::NeoException& error) {
        LogLine() << neoapi_error_text(context, error);
        return false;
    }
}
