// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog's filters: one per written format, read from the formats'
// own tables, the current file's first.
#include <algorithm>

#include <gtest/gtest.h>

#include "image/ImageFormats.h"
#include "image/SaveFormats.h"

namespace tessoral {
namespace {

// Asks SaveFilters for the save dialog's choices under several current file names, then checks the
// single string SaveFilterText makes of such a list. The current name's extension decides which
// filter leads and which of its extensions comes first; the gray flag decides between pgm and ppm
// when the name does not. WriteFormatOfName serves as the measure, turning offered extensions back
// into formats.
TEST(SaveFilters, OnePerWrittenFormatTheCurrentOneFirst) {
    struct Case {
        const char* current;
        bool gray;
        const char* firstText;
        const char* firstExtension;
    };
    // The text lists its extensions in a fixed order, but the extensions list is reordered:
    // scene.tiff and scene.tif share one text and lead with tiff and tif.
    const Case cases[] = {
        {"/p/scene.bmp", true, "Bitmap Files (*.bmp)", "bmp"},
        {"/p/scene.PNG", true, "PNG Files (*.png)", "png"},
        {"/p/scene.tiff", false, "TIFF Files (*.tif *.tiff)", "tiff"},
        {"/p/scene.tif", false, "TIFF Files (*.tif *.tiff)", "tif"},
        {"/p/scene.ppm", true, "Netpbm Files (*.pgm *.ppm *.pnm)", "ppm"},
        {"/p/photo.jpg", true, "Bitmap Files (*.bmp)", "bmp"},  // read only: BMP first
        {"/p/plain", true, "Bitmap Files (*.bmp)", "bmp"},
        {"", false, "Bitmap Files (*.bmp)", "bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        const std::vector<SaveFilter> filters = SaveFilters(c.current, c.gray);
        ASSERT_FALSE(filters.empty());
        EXPECT_EQ(filters.front().text, c.firstText);
        EXPECT_EQ(filters.front().extensions.front(), c.firstExtension);
        // Every filter writes its own format, and names only extensions that
        // are written; none is offered twice.
        std::vector<WriteFormat> seen;
        for (const SaveFilter& f : filters) {
            ASSERT_FALSE(f.extensions.empty()) << f.text;
            const WriteFormat format = WriteFormatOfName("x." + f.extensions.front());
            EXPECT_NE(format, WriteFormat::ReadOnly) << f.text;
            EXPECT_NE(format, WriteFormat::Unknown) << f.text;
            for (const std::string& e : f.extensions) EXPECT_EQ(WriteFormatOfName("x." + e), format) << f.text;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), format), 0) << f.text;
            seen.push_back(format);
        }
        // The loop above rules out duplicates; this one rules out gaps, so each of these four
        // formats has exactly one filter.
        for (const WriteFormat f : {WriteFormat::Bmp, WriteFormat::Png, WriteFormat::Tiff, WriteFormat::Netpbm}) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), f), 1) << "a written format has no filter";
        }
    }
}

TEST(SaveFilters, NetpbmOffersTheExtensionOfWhatIsWritten) {
    const auto netpbm = [](bool gray) {
        // The current file is a BMP, so its name favours no Netpbm extension and gray alone
        // decides.
        for (const SaveFilter& f : SaveFilters("/p/scene.bmp", gray)) {
            if (f.text.rfind("Netpbm", 0) == 0) return f;
        }
        return SaveFilter{};
    };
    EXPECT_EQ(netpbm(true).extensions.front(), "pgm");
    EXPECT_EQ(netpbm(false).extensions.front(), "ppm");
    EXPECT_EQ(netpbm(false).text, "Netpbm Files (*.pgm *.ppm *.pnm)");  // PBM is read only
}

TEST(SaveFilters, TextAsTheDialogsDataBlockHoldsIt) {
    const std::string text = SaveFilterText(SaveFilters("/p/a.png", true));
    // Each filter gives two fields closed by a bar: its text, then its patterns joined by
    // semicolons. PNG moves to the front and BMP and TIFF follow.
    EXPECT_EQ(text.rfind("PNG Files (*.png)|*.png|Bitmap Files (*.bmp)|*.bmp|TIFF Files (*.tif *.tiff)|*.tif;*.tiff|", 0),
              0u)
        << text;
    EXPECT_NE(text.find("|Netpbm Files (*.pgm *.ppm *.pnm)|*.pgm;*.ppm;*.pnm|"), std::string::npos) << text;
    // One bar closes the last pattern and one more ends the list.
    EXPECT_EQ(text.substr(text.size() - 2), "||");
}

}  // namespace
}  // namespace tessoral
