// Requests the library does not serve fail as NvOFException with the library's status.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FlowRig.h"
#include "TestContext.h"

namespace {

// Requests that must fail are kept as a table of small closures, and one parameterised test runs
// each closure and compares the status carried by the NvOFException with the expected one. The
// helper below supplies an object with acceptable settings that has not had Init called, so a
// table entry names just the argument or call order that makes it fail. Entries about Execute go
// through a complete FlowRig instead. Two separate tests then look at the text of the exception
// and at the C function table beneath the C++ wrapper.
NvOFObj make(uint32_t w = 64, uint32_t h = 64, NV_OF_MODE mode = NV_OF_MODE_OPTICALFLOW,
             NV_OF_PERF_LEVEL level = NV_OF_PERF_LEVEL_MEDIUM,
             NV_OF_CUDA_BUFFER_TYPE in = NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
             NV_OF_CUDA_BUFFER_TYPE out = NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
             NV_OF_BUFFER_FORMAT format = NV_OF_BUFFER_FORMAT_GRAYSCALE8) {
  // Create wants the format and buffer types before the mode and level. The helper takes mode and
  // level earlier because more table entries change them, so keep the two orders apart when adding
  // a parameter.
  return NvOFCuda::Create(make_test_context_current(), w, h, format, in, out, mode, level, nullptr, nullptr);
}

// The request is stored, not run, while the table is built at program start. It runs inside the
// try block of the test, so its exception is caught there.
struct Refusal {
  // Serves both as the failure message and, with its punctuation replaced, as the test's name, so
  // it must stay unique within the table.
  const char* name;
  std::function<void()> request;
  NV_OF_STATUS status;
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, RaiseNvOFException) {
  const Refusal& r = GetParam();
  try {
    r.request();
    // FAIL records the failure and returns from the test, so a request that succeeds never reaches
    // the status check. An exception of another type passes the handler by and GoogleTest reports
    // it as a failure.
    FAIL() << r.name << " was accepted";
  } catch (const NvOFException& e) {
    EXPECT_EQ(e.getErrorCode(), r.status) << r.name << ": " << e.what();
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

// Runs Execute on a grid-4 instance with extra arguments.
void execute_with(const std::function<void(FlowRig&)>& call) {
  // The rig outlives the call, and if Execute throws it is destroyed while the exception travels
  // on to the test's handler.
  FlowRig rig(64, 64, 4);
  call(rig);
}

// The statuses follow the kind of mistake: an unsupported feature for something the library does
// not offer, an invalid parameter for a bad value or buffer, and separate codes for calls out of
// order and for a null output.
INSTANTIATE_TEST_SUITE_P(
    Requests, Refusals,
    ::testing::Values(
        Refusal{"grid 8", [] { make()->Init(8); }, NV_OF_ERR_UNSUPPORTED_FEATURE},
        Refusal{"grid 3", [] { make()->Init(3); }, NV_OF_ERR_UNSUPPORTED_FEATURE},
        Refusal{"hints", [] { make()->Init(4, NV_OF_HINT_VECTOR_GRID_SIZE_8, true, false); },
                NV_OF_ERR_UNSUPPORTED_FEATURE},
        Refusal{"regions of interest",
                [] { make()->Init(4, NV_OF_HINT_VECTOR_GRID_SIZE_UNDEFINED, false, true); },
                NV_OF_ERR_UNSUPPORTED_FEATURE},
        Refusal{"stereo mode", [] { make(64, 64, NV_OF_MODE_STEREODISPARITY)->Init(4); },
                NV_OF_ERR_UNSUPPORTED_FEATURE},
        Refusal{"unknown performance level",
                [] { make(64, 64, NV_OF_MODE_OPTICALFLOW, NV_OF_PERF_LEVEL(7))->Init(4); },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"frame too narrow", [] { make(16, 64)->Init(4); }, NV_OF_ERR_INVALID_PARAM},
        Refusal{"frame too tall", [] { make(64, 9000)->Init(4); }, NV_OF_ERR_INVALID_PARAM},
        Refusal{"NV12 input",
                [] {
                  // Either Create or Init may raise the error here, since the test sees just the
                  // exception that leaves the closure.
                  make(64, 64, NV_OF_MODE_OPTICALFLOW, NV_OF_PERF_LEVEL_MEDIUM,
                       NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
                       NV_OF_BUFFER_FORMAT_NV12)
                      ->Init(4);
                },
                NV_OF_ERR_UNSUPPORTED_FEATURE},
        Refusal{"CUDA array buffers",
                [] {
                  // There is no Init in this request, so the refusal has to come from Create
                  // itself.
                  make(64, 64, NV_OF_MODE_OPTICALFLOW, NV_OF_PERF_LEVEL_MEDIUM,
                       NV_OF_CUDA_BUFFER_TYPE_CUARRAY);
                },
                NV_OF_ERR_UNSUPPORTED_FEATURE},
        Refusal{"second Init",
                [] {
                  auto of = make();
                  of->Init(4);
                  // Grid 2 is a supported size, so it is the repetition that is refused and not
                  // the value.
                  of->Init(2);
                },
                NV_OF_ERR_INVALID_CALL},
        Refusal{"buffers before Init", [] { make()->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 1); },
                NV_OF_ERR_NOT_INITIALIZED},
        Refusal{"cost buffer",
                [] {
                  auto of = make();
                  // Init has to succeed first, or the request would end with the not-initialized
                  // status that the entry for buffers before Init expects.
                  of->Init(4);
                  of->CreateBuffers(NV_OF_BUFFER_USAGE_COST, 1);
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"hint buffer",
                [] {
                  auto of = make();
                  of->Init(4);
                  of->CreateBuffers(NV_OF_BUFFER_USAGE_HINT, 1);
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"output buffer of the wrong size",
                [] {
                  auto of = make();
                  of->Init(4);
                  // At grid 4 a 64 by 64 frame has 64 / 4 = 16 vectors each way, so an output
                  // buffer as large as the frame does not fit.
                  of->CreateBuffers(64, 64, NV_OF_BUFFER_USAGE_OUTPUT, 1);
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"hint given to Execute",
                [] {
                  execute_with([](FlowRig& r) {
                    // The fourth argument is the hint. The output buffer is passed merely to make
                    // it non-null.
                    r.nvof().Execute(&r.input(), &r.reference(), &r.output(), &r.output());
                  });
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"cost given to Execute",
                [] {
                  execute_with([](FlowRig& r) {
                    // The hint stays null so that the cost buffer, the fifth argument, is the sole
                    // reason for refusal.
                    r.nvof().Execute(&r.input(), &r.reference(), &r.output(), nullptr, &r.input());
                  });
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"regions given to Execute",
                [] {
                  execute_with([](FlowRig& r) {
                    // The rectangle lies well inside the 64 by 64 frame, so its geometry gives no
                    // ground for refusal.
                    NV_OF_ROI_RECT roi{0, 0, 32, 32};
                    r.nvof().Execute(&r.input(), &r.reference(), &r.output(), nullptr, nullptr, 1, &roi);
                  });
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"output buffer as input",
                [] {
                  execute_with(
                      [](FlowRig& r) { r.nvof().Execute(&r.output(), &r.reference(), &r.output()); });
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"input buffer as output",
                [] {
                  execute_with([](FlowRig& r) { r.nvof().Execute(&r.input(), &r.reference(), &r.input()); });
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{"buffer of another instance",
                [] {
                  // Both rigs have the same size and grid, which leaves the ownership of the
                  // reference buffer as the one mismatch.
                  FlowRig a(64, 64, 4), b(64, 64, 4);
                  a.nvof().Execute(&a.input(), &b.reference(), &a.output());
                },
                NV_OF_ERR_INVALID_PARAM},
        Refusal{
            "missing output",
            [] { execute_with([](FlowRig& r) { r.nvof().Execute(&r.input(), &r.reference(), nullptr); }); },
            NV_OF_ERR_INVALID_PTR}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      // GoogleTest accepts letters, digits and underscores in parameter names, so "grid 8" becomes
      // "grid_8".
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The library's own text of the failure reaches the exception.
TEST(RefusalText, CarriesTheLibraryMessage) {
  auto of = make();
  of->Init(4);
  try {
    of->CreateBuffers(NV_OF_BUFFER_USAGE_COST, 1);
    FAIL();
  } catch (const NvOFException& e) {
    // The text must name the C entry point that failed as well as the library's reason, checked on
    // the next line.
    EXPECT_NE(std::string(e.what()).find("nvOFCreateGPUBufferCuda"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("not enabled"), std::string::npos) << e.what();
  }
}

// The C table refuses an interface version it does not speak.
TEST(FunctionTable, RefusesAnotherMajorVersion) {
  NV_OF_CUDA_API_FUNCTION_LIST table{};
  // The major number sits above the low four bits, so adding 1 << 4 raises it by one and leaves
  // the minor number alone.
  EXPECT_EQ(NvOFAPICreateInstanceCuda(NV_OF_API_VERSION + (1 << 4), &table), NV_OF_ERR_INVALID_VERSION);
  EXPECT_EQ(NvOFAPICreateInstanceCuda(NV_OF_API_VERSION, &table), NV_OF_SUCCESS);
  uint32_t size = 0;
  NvOFHandle handle = nullptr;
  ASSERT_EQ(table.nvCreateOpticalFlowCuda(make_test_context_current(), &handle), NV_OF_SUCCESS);
  // Capabilities are read in two calls: a null array asks for the count, then the second call
  // fills the array. The count is asserted to be 3 in between because the array has room for three
  // values.
  ASSERT_EQ(table.nvOFGetCaps(handle, NV_OF_CAPS_SUPPORTED_OUTPUT_GRID_SIZES, nullptr, &size), NV_OF_SUCCESS);
  ASSERT_EQ(size, 3u);
  uint32_t grids[3] = {};
  ASSERT_EQ(table.nvOFGetCaps(handle, NV_OF_CAPS_SUPPORTED_OUTPUT_GRID_SIZES, grids, &size), NV_OF_SUCCESS);
  EXPECT_EQ(grids[0], 1u);
  EXPECT_EQ(grids[1], 2u);
  EXPECT_EQ(grids[2], 4u);
  // The handle was made through the raw table, with no wrapper to release it, so it is destroyed
  // by hand.
  EXPECT_EQ(table.nvOFDestroy(handle), NV_OF_SUCCESS);
}

}  // namespace
