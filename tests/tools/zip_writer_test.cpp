#include <stdexcept>

#include <gtest/gtest.h>

#include "zip_writer.h"

// /dev/full takes the bytes into the stream's buffer and refuses them when
// the buffer is written out: a zip that small fails only at the end.
TEST(ZipWriter, BytesThatCannotBeWrittenFailTheZip) {
    EXPECT_THROW(write_zip("/dev/full", {{"a.txt", "a"}}), std::runtime_error);
}
