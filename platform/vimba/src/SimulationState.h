#pragma once

#include <chrono>
#include <string>

#include "VmbC/VmbCommonTypes.h"
#include "simcam/StreamSettings.h"

// State behind the simulation controls, shared by the simulated SDK classes.
namespace vimba_sim::detail {

void record_call(const std::string& call);
VmbErrorType startup_error();
VmbErrorType open_error();
VmbErrorType start_capture_error();
VmbErrorType feature_write_error();
// Takes one pending frame-read failure, if any.
VmbErrorType take_frame_read_error();
bool without_interface();
std::chrono::milliseconds requeue_delay();
simcam::StreamSettings stream_settings();
void count_delivered();
void count_lost();
void count_callback_exception();
void callback_entered();
void callback_left();

// Copies `text` into an SDK string buffer (two-call form).
VmbErrorType read_string(const std::string& text, char* buffer, VmbUint32_t& length);

}  // namespace vimba_sim::detail
