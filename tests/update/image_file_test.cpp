/*
 * Tests ReadRomImage and ReadStringAddress on files in a temporary folder. On success the image or
 * address is filled and the UI and log stay empty. Each refusal shows exactly one error box
 * captioned "Message Dialog" and appends one line to the log, and ExpectRefusal checks both texts,
 * which may differ.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"
#include "update/ImageFile.h"

namespace kestrel::update {
namespace {

class ImageFileTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::RecordingUi ui;
    ui::UpdateLog log;
    RomImage image;

    // The log must equal a single newline and line, so it must have been empty before the call.
    void ExpectRefusal(const std::string& box, const std::string& line) {
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Error);
        EXPECT_EQ(ui.boxes[0].caption, "Message Dialog");
        EXPECT_EQ(ui.boxes[0].text, box);
        EXPECT_EQ(log.text, "\n" + line);
    }
};

// i*7 alone repeats every 256 bytes; adding i/256 shifts each 256-byte block by one more, so a
// block read from the wrong place is caught.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

// 65536 bytes is the largest image accepted; one byte more is refused in the next test.
TEST_F(ImageFileTest, FullSizeImageIsReadWhole) {
    const auto bytes = Pattern(65536);
    dir.WriteBytes("FW.BIN", bytes);
    ASSERT_TRUE(ReadRomImage(dir.Path(), "FW.BIN", image, ui, log));
    EXPECT_EQ(image.length, 65536);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.bytes.begin()));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(log.text, "");
}

TEST_F(ImageFileTest, ImageOneByteTooLargeIsRefused) {
    dir.WriteBytes("FW.BIN", Pattern(65537));
    EXPECT_FALSE(ReadRomImage(dir.Path(), "FW.BIN", image, ui, log));
    ExpectRefusal("Error!!! File too large !!!, 65537", "Error!!! File too large !!!, 65537");
}

// A file that opens but holds no bytes gets a different message from a file that cannot be opened.
TEST_F(ImageFileTest, EmptyImageIsRefused) {
    dir.Write("FW.BIN", "");
    EXPECT_FALSE(ReadRomImage(dir.Path(), "FW.BIN", image, ui, log));
    ExpectRefusal("Error!!! Problem reading file!!!", "Error!!! Problem reading ROM code file!!!");
}

TEST_F(ImageFileTest, MissingImageIsRefused) {
    EXPECT_FALSE(ReadRomImage(dir.Path(), "FW.BIN", image, ui, log));
    ExpectRefusal("Error!!! Can Not Open FW.BIN ISP Binary ROM Code", "Error!!! Can Not Open FW.BIN ISP Binary ROM Code");
}

// An empty name still reaches the open and fails there, leaving two spaces where the name would
// go.
TEST_F(ImageFileTest, UnnamedImageCannotBeOpened) {
    EXPECT_FALSE(ReadRomImage(dir.Path(), "", image, ui, log));
    ExpectRefusal("Error!!! Can Not Open  ISP Binary ROM Code", "Error!!! Can Not Open  ISP Binary ROM Code");
}

// Reading does not clear the buffer: length becomes 3 and byte 3 keeps its earlier value 0xEE.
TEST_F(ImageFileTest, ShorterImageLeavesTheRestOfTheBufferAsItWas) {
    image.bytes.fill(0xEE);
    dir.WriteBytes("FW.BIN", {1, 2, 3});
    ASSERT_TRUE(ReadRomImage(dir.Path(), "FW.BIN", image, ui, log));
    EXPECT_EQ(image.length, 3);
    EXPECT_EQ(image.bytes[2], 3);
    EXPECT_EQ(image.bytes[3], 0xEE);
}

// Worked: 00 01 00 00 gives 0x100, 03 00 00 00 gives 3, and F0 FF FF FF read as a signed word
// gives -16.
TEST_F(ImageFileTest, AddressFileGivesThreeLittleEndianNumbers) {
    dir.WriteBytes("FW.adr", {0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0xFF, 0xFF,
                              0xAA, 0xBB}); // bytes after the first 12 are ignored
    StringAddress address;
    ASSERT_TRUE(ReadStringAddress(dir.Path(), "FW.adr", address, ui, log));
    EXPECT_EQ(address.base, 0x100);
    EXPECT_EQ(address.index, 3);
    EXPECT_EQ(address.stride, -16);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ImageFileTest, ShortAddressFilesAreRefused) {
    // Every size below 12 bytes is refused, from empty up to one byte short.
    for (size_t size : {0u, 4u, 8u, 9u, 11u}) {
        SCOPED_TRACE(size);
        ui.boxes.clear();
        log.Clear();
        dir.WriteBytes("FW.adr", std::vector<uint8_t>(size, 0x01));
        StringAddress address{7, 8, 9};
        EXPECT_FALSE(ReadStringAddress(dir.Path(), "FW.adr", address, ui, log));
        ExpectRefusal("Error!!! Problem reading fileFW.adr", "Error!!! Problem reading fileFW.adr");
    }
}

// Missing and unreadable address files give different messages.
TEST_F(ImageFileTest, MissingAddressFileIsRefused) {
    StringAddress address;
    EXPECT_FALSE(ReadStringAddress(dir.Path(), "FW.adr", address, ui, log));
    ExpectRefusal("Error!!! Can Not Open FW.adr String address file.", "Error!!! Can Not Open FW.adr String address file.");
}

} // namespace
} // namespace kestrel::update
