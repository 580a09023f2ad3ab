#include "tarvo/texcomp.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo::texcomp {
namespace {

TEST(BlockLayout, TileFillsExactlyItsBytesForBothFormats) {
    std::vector<uint8_t> texels(128 * 512);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7);
    const BlockSurface surface{texels.data(), 128, 128, 512};
    for (int format = 0; format < 2; ++format) {
        std::vector<uint8_t> out(16384 + 16, 0xAB);
        if (format == 0) compress_bc3_blocks(surface, out.data());
        else compress_bc7_blocks(surface, out.data(), kOpaqueImportBc7Settings);
        for (int i = 16384; i < 16384 + 16; ++i) EXPECT_EQ(out[i], 0xAB) << "format " << format;
    }
}

}  // namespace
}  // namespace tarvo::texcomp
