#pragma once

#include "CPUImageOwned.h"

// Host image in memory from the C allocator (total_size() bytes).
class MallocImageOwned : public CPUImageOwned {
public:
    explicit MallocImageOwned(const ImageFormat& format);
    ~MallocImageOwned() override;
};
