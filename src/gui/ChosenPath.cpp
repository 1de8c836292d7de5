/*
 * Drops trailing slashes and newlines one by one, so "/data/" gives "/data" and "/" alone gives an
 * empty string.
 */
#include "gui/ChosenPath.h"

std::string strip_chosen_path(std::string answer) {
    while (!answer.empty() && (answer.back() == '/' || answer.back() == '\n')) {
        answer.pop_back();
    }
    return answer;
}
