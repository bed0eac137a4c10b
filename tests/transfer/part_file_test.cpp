// The part file on its own: what it gathered reaches the disk when a transfer goes quiet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/scratch.h"
#include "transfer/part_file.h"

namespace {

TEST(PartFile, AWriteOfNothingPutsWhatWaitedAQuarterSecondOnTheDisk) {
    ScratchEnv env;
    const std::string path = env.Path("game.bin.part");
    CPartFile part(path, env.Path("game.bin"));
    part.StartFromZero();
    const std::string bytes(100, 'x');
    part.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    part.Write(bytes.data(), 0);
    EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
}

}  // namespace
