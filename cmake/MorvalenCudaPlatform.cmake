# The real NVIDIA platform: the CUDA toolkit (12.x or 13.x: runtime, driver, NPP, NVML,
# CUDA-OpenGL interop, CUB), the optical-flow SDK's interface classes from NVOF_SDK_DIR
# (they load libnvidia-opticalflow.so.1 at run time) and, when found, the Vimba X and
# neoAPI camera SDKs. A camera SDK that is not found leaves its back-end in the program,
# finding no cameras and saying why in the log.
#
# MORVALEN_CUDA_CHECK builds the same on a machine whose toolkit lacks NPP, NVML and the
# optical-flow SDK (scripts/cuda-check): those three are declared by the project's own
# headers under platform/ and left unresolved at link time, everything else is the
# toolkit's own.
option(MORVALEN_CUDA_CHECK "MORVALEN_PLATFORM=cuda without NPP, NVML and the optical-flow SDK: compile everything, link what the toolkit has" OFF)

# Turing (sm_75) is the first architecture with the optical-flow accelerator this program
# needs, and the oldest CUDA 13 still builds for; the last entry also carries PTX, so newer
# GPUs run it through the driver's JIT.
set(CMAKE_CUDA_ARCHITECTURES "75-real;80-real;86-real;89-real;90" CACHE STRING "GPU architectures of the kernels")
if(NOT CMAKE_CUDA_COMPILER AND NOT DEFINED ENV{CUDACXX} AND EXISTS /usr/local/cuda/bin/nvcc)
  find_program(MORVALEN_NVCC nvcc)
  if(NOT MORVALEN_NVCC)
    set(CMAKE_CUDA_COMPILER /usr/local/cuda/bin/nvcc)
  endif()
endif()
enable_language(CUDA)
# CMake 3.25 does not know that nvcc 12 and 13 take C++20; it is told here.
if(NOT "cuda_std_20" IN_LIST CMAKE_CUDA_COMPILE_FEATURES)
  set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA20_COMPILE_FEATURES cuda_std_20)
  list(APPEND CMAKE_CUDA_COMPILE_FEATURES cuda_std_20)
endif()
set(CMAKE_CUDA_STANDARD 20)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)
set(CMAKE_CUDA_EXTENSIONS OFF)
find_package(CUDAToolkit REQUIRED)
if(CUDAToolkit_VERSION VERSION_LESS 12.0)
  message(FATAL_ERROR "MORVALEN_PLATFORM=cuda needs CUDA 12 or newer, found ${CUDAToolkit_VERSION}")
endif()
message(STATUS "CUDA ${CUDAToolkit_VERSION}, kernels for ${CMAKE_CUDA_ARCHITECTURES}")
# Host code launches the kernel templates explicitly instantiated in their .cu file (CLAHE)
# through their host stubs; CUDA 13 makes those stubs static unless told otherwise. Each
# template is instantiated in one .cu file only, so the shared stub is the right one.
if(NOT DEFINED MORVALEN_NVCC_HAS_TEMPLATE_STUB_FLAG)
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/stub_flag_probe.cu "")
  execute_process(COMMAND ${CMAKE_CUDA_COMPILER} -static-global-template-stub=false -c stub_flag_probe.cu -o stub_flag_probe.o
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
  if(probe EQUAL 0)
    set(MORVALEN_NVCC_HAS_TEMPLATE_STUB_FLAG ON CACHE INTERNAL "")
  else()
    set(MORVALEN_NVCC_HAS_TEMPLATE_STUB_FLAG OFF CACHE INTERNAL "")
  endif()
endif()
if(MORVALEN_NVCC_HAS_TEMPLATE_STUB_FLAG)
  add_compile_options($<$<COMPILE_LANGUAGE:CUDA>:-static-global-template-stub=false>)
endif()

add_library(morvalen_platform INTERFACE)
target_link_libraries(morvalen_platform INTERFACE CUDA::cudart CUDA::cuda_driver)

if(MORVALEN_CUDA_CHECK)
  target_include_directories(morvalen_platform INTERFACE
    ${CMAKE_SOURCE_DIR}/platform/npp/include ${CMAKE_SOURCE_DIR}/platform/nvml/include)
  # The link goes through with NPP's, NVML's and the optical-flow library's symbols left
  # undefined and reported; scripts/cuda-check fails on any other undefined symbol.
  target_link_options(morvalen_platform INTERFACE -Wl,--warn-unresolved-symbols)
else()
  foreach(lib nppif nppial nppig nppc nvml)
    if(NOT TARGET CUDA::${lib})
      message(FATAL_ERROR "MORVALEN_PLATFORM=cuda: the CUDA toolkit lacks CUDA::${lib} (install its NPP and NVML parts)")
    endif()
  endforeach()
  # nppif: the Gaussian filter; nppial: the subtraction; nppig: the perspective warp;
  # nppc: the stream context.
  target_link_libraries(morvalen_platform INTERFACE CUDA::nppif CUDA::nppial CUDA::nppig CUDA::nppc CUDA::nvml)
endif()

# The optical-flow SDK: its C interface headers and the NvOF/NvOFCuda classes, compiled
# into the program; the classes load the driver's optical-flow library at run time.
if(MORVALEN_CUDA_CHECK)
  set(nvof_dir ${CMAKE_SOURCE_DIR}/platform/nvof)
  add_library(morvalen_nvof STATIC
    ${nvof_dir}/src/NvOFException.cpp
    ${nvof_dir}/src/NvOF.cpp
    ${nvof_dir}/src/NvOFCudaAPI.cpp
    ${nvof_dir}/src/NvOFCuda.cpp
    ${nvof_dir}/src/NvOFBufferCudaDevicePtr.cpp
    ${nvof_dir}/src/ContextScope.cpp)
  target_include_directories(morvalen_nvof PUBLIC ${nvof_dir}/include PRIVATE ${nvof_dir}/src)
else()
  set(NVOF_SDK_DIR "" CACHE PATH "Folder of the NVIDIA Optical Flow SDK (with NvOFInterface/ and Common/ or Samples/)")
  if(NOT NVOF_SDK_DIR OR NOT EXISTS "${NVOF_SDK_DIR}")
    message(FATAL_ERROR "MORVALEN_PLATFORM=cuda: set NVOF_SDK_DIR to the NVIDIA Optical Flow SDK")
  endif()
  find_path(NVOF_API_INCLUDE_DIR nvOpticalFlowCuda.h
    PATHS ${NVOF_SDK_DIR} PATH_SUFFIXES NvOFInterface Interface NO_DEFAULT_PATH)
  find_path(NVOF_CLASSES_DIR NvOFCuda.h
    PATHS ${NVOF_SDK_DIR} PATH_SUFFIXES NvOFInterface Common/NvOFBase Samples/Common/NvOFBase NO_DEFAULT_PATH)
  if(NOT NVOF_API_INCLUDE_DIR OR NOT NVOF_CLASSES_DIR OR NOT EXISTS ${NVOF_CLASSES_DIR}/NvOFCuda.cpp)
    message(FATAL_ERROR "MORVALEN_PLATFORM=cuda: NVOF_SDK_DIR=${NVOF_SDK_DIR} has no nvOpticalFlowCuda.h, NvOF.cpp and NvOFCuda.cpp")
  endif()
  add_library(morvalen_nvof STATIC ${NVOF_CLASSES_DIR}/NvOF.cpp ${NVOF_CLASSES_DIR}/NvOFCuda.cpp)
  target_include_directories(morvalen_nvof SYSTEM PUBLIC ${NVOF_API_INCLUDE_DIR} ${NVOF_CLASSES_DIR})
  target_link_libraries(morvalen_nvof PRIVATE ${CMAKE_DL_LIBS})
  target_compile_options(morvalen_nvof PRIVATE -w)  # NVIDIA's sources keep their own warnings
endif()
target_link_libraries(morvalen_nvof PUBLIC CUDA::cudart CUDA::cuda_driver)
target_link_libraries(morvalen_platform INTERFACE morvalen_nvof)

# Camera SDKs, each optional and found through its own cache path.
set(VIMBA_X_DIR "$ENV{VIMBA_X_HOME}" CACHE PATH "Allied Vision Vimba X folder (api/include, api/lib)")
find_path(VMBCPP_INCLUDE_DIR VmbCPP/VmbCPP.h HINTS ${VIMBA_X_DIR}/api/include)
find_library(VMBCPP_LIBRARY VmbCPP HINTS ${VIMBA_X_DIR}/api/lib)
find_library(VMBC_LIBRARY VmbC HINTS ${VIMBA_X_DIR}/api/lib)
if(VMBCPP_INCLUDE_DIR AND VMBCPP_LIBRARY AND VMBC_LIBRARY)
  set(MORVALEN_HAVE_VMBCPP ON)
  add_library(morvalen_vmbcpp INTERFACE)
  target_include_directories(morvalen_vmbcpp SYSTEM INTERFACE ${VMBCPP_INCLUDE_DIR})
  target_link_libraries(morvalen_vmbcpp INTERFACE ${VMBCPP_LIBRARY} ${VMBC_LIBRARY})
  target_link_libraries(morvalen_platform INTERFACE morvalen_vmbcpp)
  message(STATUS "Vimba X: ${VMBCPP_LIBRARY}")
else()
  set(MORVALEN_HAVE_VMBCPP OFF)
  message(STATUS "Vimba X not found (set VIMBA_X_DIR): its back-end finds no cameras")
endif()

set(NEOAPI_DIR "" CACHE PATH "Baumer neoAPI C++ folder (include/, lib/)")
find_path(NEOAPI_INCLUDE_DIR neoapi/neoapi.hpp HINTS ${NEOAPI_DIR}/include)
find_library(NEOAPI_LIBRARY neoapi_cpp HINTS ${NEOAPI_DIR}/lib)
if(NEOAPI_INCLUDE_DIR AND NEOAPI_LIBRARY)
  set(MORVALEN_HAVE_NEOAPI ON)
  add_library(morvalen_neoapi INTERFACE)
  target_include_directories(morvalen_neoapi SYSTEM INTERFACE ${NEOAPI_INCLUDE_DIR})
  target_link_libraries(morvalen_neoapi INTERFACE ${NEOAPI_LIBRARY})
  target_link_libraries(morvalen_platform INTERFACE morvalen_neoapi)
  message(STATUS "neoAPI: ${NEOAPI_LIBRARY}")
else()
  set(MORVALEN_HAVE_NEOAPI OFF)
  message(STATUS "neoAPI not found (set NEOAPI_DIR): its back-end finds no cameras")
endif()

# The synthetic images serve the sequence generator in tools/; the tests and benchmarks
# drive the host platform's controls and are built with MORVALEN_PLATFORM=host only.
add_subdirectory(${CMAKE_SOURCE_DIR}/platform/synthetic ${CMAKE_BINARY_DIR}/platform/synthetic)
set(MORVALEN_BUILD_TESTS OFF)
set(MORVALEN_BUILD_BENCH OFF)
