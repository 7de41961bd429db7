// Which file calls StoreFile and ExtractFile make: the system's, or a test's
// layer in front of them.
#include "platform/platform.h"

#include <atomic>

namespace tavodb::platform {

namespace {
std::atomic<const PieceFileCalls*> g_pieceFiles{nullptr};
}

const PieceFileCalls& PieceFiles()
{
    const PieceFileCalls* const calls = g_pieceFiles.load(std::memory_order_acquire);
    return calls != nullptr ? *calls : SystemPieceFiles();
}

void UsePieceFiles(const PieceFileCalls* calls)
{
    g_pieceFiles.store(calls, std::memory_order_release);
}

} // namespace tavodb::platform
