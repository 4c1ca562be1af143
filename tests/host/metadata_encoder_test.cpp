// The Exif and XMP encoders read back with exiv2, an independent reader:
// every fact with its tag, type and value, unset facts left out, texts
// long, non-ASCII and full of XML's special characters; and the TIFF's
// own directories against the Exif of the other formats.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <exiv2/exiv2.hpp>
#include <fstream>
#include <functional>
#include <sstream>

#include "folder_test.h"
#include "host/metadata.h"

namespace {

class Exiv2Reader : public ::testing::Environment {
public:
    void SetUp() override {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(host::kPhotoCdNamespace, "photocd");
    }
    void TearDown() override { Exiv2::XmpParser::terminate(); }
};
const auto* const kReader = ::testing::AddGlobalTestEnvironment(new Exiv2Reader);

host::OutputFacts Everything() {
    host::OutputFacts f;
    host::DiscFacts& d = f.disc;
    d.levelMask = 0x3E;
    d.scanTime = 831211200;          // 1996-05-04 12:00:00
    d.modificationTime = 831297600;  // 1996-05-05 12:00:00
    d.medium = 1;
    d.productType = "PHOTO CD MASTER";
    d.scannerVendor = "ACME";
    d.scannerProduct = "FS 2000";
    d.scannerFirmware = "2.1";
    d.scannerFirmwareDate = "19950815";
    d.scannerSerial = "SN-0042";
    d.pixelSizeHundredths = 1175;
    d.workstation = "PIW 4200";
    d.photofinisher = "ZUZ FOTO LAB";
    d.filmTerm = 321;
    d.sceneBalance = true;
    d.sceneBalanceRevision = 258;
    d.sceneBalanceCommand = 9;
    d.copyrightStatus = 0x01;
    d.copyrightFile = "RIGHTS01.TXT";
    f.level = 3;
    f.width = 768;
    f.height = 512;
    f.software = "qvhost 2.5.0";
    return f;
}

// A header that records nothing: every optional fact unset.
host::OutputFacts Nothing() {
    host::OutputFacts f;
    f.width = 100;
    f.height = 50;
    return f;
}

struct Case {
    const char* name;
    std::function<host::OutputFacts()> facts;
    // Exiv2 key -> value as exiv2 prints it; "" for a key that must be absent.
    std::vector<std::pair<const char*, std::string>> exif;
    std::vector<std::pair<const char*, std::string>> xmp;
};

const std::string kLong(400, 'L');
const std::string kSpecial = "<a & \"b\"> 'c'";
const std::string kAccented = "Z\xC3\x9CR \xE2\x82\xAC \xC3\xA9t\xC3\xA9";  // ZÜR € été

const Case kCases[] = {
    {"everything",
     Everything,
     {{"Exif.Image.ImageDescription",
       "Photo CD image at BASE (768 x 512); colour reversal film; photofinisher ZUZ FOTO LAB; "
       "workstation PIW 4200; film term 321"},
      {"Exif.Image.Make", "ACME"},
      {"Exif.Image.Model", "FS 2000"},
      {"Exif.Image.Software", "qvhost 2.5.0"},
      {"Exif.Image.Copyright", "restrictions apply, see RIGHTS/RIGHTS01.TXT"},
      {"Exif.Image.Orientation", "1"},
      {"Exif.Image.XResolution", "2540000/4700"},
      {"Exif.Image.YResolution", "2540000/4700"},
      {"Exif.Image.ResolutionUnit", "2"},
      {"Exif.Image.DateTime", "1996:05:05 12:00:00"},
      {"Exif.Photo.ExifVersion", "48 50 51 49"},
      {"Exif.Photo.ColorSpace", "65535"},
      {"Exif.Photo.BodySerialNumber", "SN-0042"},
      {"Exif.Photo.DateTimeOriginal", "1996:05:04 12:00:00"},
      {"Exif.Photo.DateTimeDigitized", "1996:05:04 12:00:00"},
      {"Exif.Photo.OffsetTimeOriginal", "+00:00"},
      {"Exif.Photo.OffsetTimeDigitized", "+00:00"},
      {"Exif.Photo.OffsetTime", "+00:00"}},
     {{"Xmp.dc.description",
       "Photo CD image at BASE (768 x 512); colour reversal film; photofinisher ZUZ FOTO LAB; "
       "workstation PIW 4200; film term 321"},
      {"Xmp.dc.rights", "restrictions apply, see RIGHTS/RIGHTS01.TXT"},
      {"Xmp.xmp.CreatorTool", "qvhost 2.5.0"},
      {"Xmp.xmp.ModifyDate", "1996-05-05T12:00:00Z"},
      {"Xmp.exif.DateTimeOriginal", "1996-05-04T12:00:00Z"},
      {"Xmp.photocd.Level", "BASE"},
      {"Xmp.photocd.Width", "768"},
      {"Xmp.photocd.Height", "512"},
      {"Xmp.photocd.Medium", "colour reversal film"},
      {"Xmp.photocd.ProductType", "PHOTO CD MASTER"},
      {"Xmp.photocd.ScannerVendor", "ACME"},
      {"Xmp.photocd.ScannerProduct", "FS 2000"},
      {"Xmp.photocd.ScannerFirmware", "2.1"},
      {"Xmp.photocd.ScannerFirmwareDate", "19950815"},
      {"Xmp.photocd.ScannerSerial", "SN-0042"},
      {"Xmp.photocd.ScannerPixelSize", "11.75"},
      {"Xmp.photocd.Workstation", "PIW 4200"},
      {"Xmp.photocd.Photofinisher", "ZUZ FOTO LAB"},
      {"Xmp.photocd.FilmTerm", "321"},
      {"Xmp.photocd.SceneBalanceRevision", "258"},
      {"Xmp.photocd.SceneBalanceCommand", "9"},
      {"Xmp.photocd.CopyrightStatus", "restrictions apply"},
      {"Xmp.photocd.CopyrightFile", "RIGHTS01.TXT"},
      {"Xmp.photocd.ScanTime", "1996-05-04T12:00:00Z"},
      {"Xmp.photocd.ModificationTime", "1996-05-05T12:00:00Z"}}},
    {"nothing recorded",
     Nothing,
     {{"Exif.Image.ImageDescription", "Photo CD image (100 x 50); colour negative film"},
      {"Exif.Image.Orientation", "1"},
      {"Exif.Photo.ExifVersion", "48 50 51 49"},
      {"Exif.Photo.ColorSpace", "65535"},
      {"Exif.Image.Make", ""},
      {"Exif.Image.Model", ""},
      {"Exif.Image.Software", ""},
      {"Exif.Image.Copyright", ""},
      {"Exif.Image.XResolution", ""},
      {"Exif.Image.ResolutionUnit", ""},
      {"Exif.Image.DateTime", ""},
      {"Exif.Photo.BodySerialNumber", ""},
      {"Exif.Photo.DateTimeOriginal", ""},
      {"Exif.Photo.DateTimeDigitized", ""},
      {"Exif.Photo.OffsetTimeOriginal", ""},
      {"Exif.Photo.OffsetTime", ""}},
     {{"Xmp.dc.description", "Photo CD image (100 x 50); colour negative film"},
      {"Xmp.photocd.Width", "100"},
      {"Xmp.photocd.Height", "50"},
      {"Xmp.photocd.Medium", "colour negative film"},
      {"Xmp.photocd.CopyrightStatus", "not specified"},
      {"Xmp.dc.rights", ""},
      {"Xmp.xmp.CreatorTool", ""},
      {"Xmp.xmp.ModifyDate", ""},
      {"Xmp.exif.DateTimeOriginal", ""},
      {"Xmp.photocd.Level", ""},
      {"Xmp.photocd.ProductType", ""},
      {"Xmp.photocd.ScannerVendor", ""},
      {"Xmp.photocd.ScannerPixelSize", ""},
      {"Xmp.photocd.FilmTerm", ""},
      {"Xmp.photocd.SceneBalanceRevision", ""},
      {"Xmp.photocd.CopyrightFile", ""},
      {"Xmp.photocd.ScanTime", ""},
      {"Xmp.photocd.ModificationTime", ""}}},
    {"a modification time only, no software",
     [] {
         host::OutputFacts f = Nothing();
         f.disc.modificationTime = 831297600;
         f.disc.copyrightStatus = 0x01;
         return f;
     },
     {{"Exif.Image.DateTime", "1996:05:05 12:00:00"},
      {"Exif.Photo.OffsetTime", "+00:00"},
      {"Exif.Image.Copyright", "restrictions apply"},
      {"Exif.Photo.DateTimeOriginal", ""},
      {"Exif.Photo.OffsetTimeOriginal", ""}},
     {{"Xmp.xmp.ModifyDate", "1996-05-05T12:00:00Z"},
      {"Xmp.photocd.ModificationTime", "1996-05-05T12:00:00Z"},
      {"Xmp.dc.rights", "restrictions apply"},
      {"Xmp.photocd.CopyrightFile", ""},
      {"Xmp.xmp.CreatorTool", ""},
      {"Xmp.exif.DateTimeOriginal", ""}}},
    {"long texts",
     [] {
         host::OutputFacts f = Everything();
         f.disc.scannerVendor = kLong;
         f.disc.photofinisher = kLong;
         f.level = 5;
         f.width = 2048;
         f.height = 3072;
         return f;
     },
     {{"Exif.Image.Make", kLong},
      {"Exif.Image.ImageDescription",
       "Photo CD image at BASE*16 (2048 x 3072); colour reversal film; photofinisher " + kLong +
           "; workstation PIW 4200; film term 321"},
      {"Exif.Image.XResolution", "2540000/1175"}},
     {{"Xmp.photocd.ScannerVendor", kLong},
      {"Xmp.photocd.Photofinisher", kLong},
      {"Xmp.photocd.Level", "BASE*16"}}},
    {"XML's special characters",
     [] {
         host::OutputFacts f = Everything();
         f.disc.workstation = kSpecial;
         f.disc.copyrightFile = kSpecial;
         f.software = kSpecial;
         return f;
     },
     {{"Exif.Image.Software", kSpecial},
      {"Exif.Image.Copyright", "restrictions apply, see RIGHTS/" + kSpecial}},
     {{"Xmp.photocd.Workstation", kSpecial},
      {"Xmp.photocd.CopyrightFile", kSpecial},
      {"Xmp.xmp.CreatorTool", kSpecial},
      {"Xmp.dc.rights", "restrictions apply, see RIGHTS/" + kSpecial},
      {"Xmp.dc.description",
       "Photo CD image at BASE (768 x 512); colour reversal film; photofinisher ZUZ FOTO LAB; "
       "workstation " +
           kSpecial + "; film term 321"}}},
    {"non-ASCII texts",
     [] {
         host::OutputFacts f = Everything();
         f.disc.photofinisher = kAccented;
         f.disc.scannerProduct = kAccented;
         return f;
     },
     {{"Exif.Image.Model", kAccented}},
     {{"Xmp.photocd.Photofinisher", kAccented}, {"Xmp.photocd.ScannerProduct", kAccented}}},
};

host::EncodedMetadata Encode(const host::OutputFacts& facts) {
    return host::EncodeMetadata(facts);
}

Exiv2::ExifData ReadExif(const std::vector<uint8_t>& bytes) {
    Exiv2::ExifData exif;
    EXPECT_EQ(Exiv2::ExifParser::decode(exif, bytes.data(), static_cast<uint32_t>(bytes.size())),
              Exiv2::littleEndian);
    return exif;
}

Exiv2::XmpData ReadXmp(const std::string& packet) {
    Exiv2::XmpData xmp;
    EXPECT_EQ(Exiv2::XmpParser::decode(xmp, packet), 0) << packet;
    return xmp;
}

// A language alternative's x-default text, or the simple value.
std::string TextOf(const Exiv2::Xmpdatum& datum) {
    if (datum.typeId() == Exiv2::langAlt)
        return static_cast<const Exiv2::LangAltValue&>(datum.value()).toString("x-default");
    return datum.toString();
}

std::string TextOf(const Exiv2::Exifdatum& datum) {
    return datum.toString();
}

// Each key of `want` with its value in `data`, or absent where the value
// is "".
template <typename Data, typename Key>
void ExpectEntries(Data& data, const std::vector<std::pair<const char*, std::string>>& want) {
    for (const auto& [key, value] : want) {
        const auto found = data.findKey(Key(key));
        if (value.empty())
            EXPECT_EQ(found, data.end()) << key << " is unset";
        else if (found == data.end())
            ADD_FAILURE() << key << " is missing";
        else
            EXPECT_EQ(TextOf(*found), value) << key;
    }
}

TEST(MetadataEncoder, Exiv2ReadsEveryFactWithItsValue) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const host::EncodedMetadata m = Encode(c.facts());
        Exiv2::ExifData exif = ReadExif(m.exif);
        ExpectEntries<Exiv2::ExifData, Exiv2::ExifKey>(exif, c.exif);
        Exiv2::XmpData xmp = ReadXmp(m.xmp);
        ExpectEntries<Exiv2::XmpData, Exiv2::XmpKey>(xmp, c.xmp);
    }
}

TEST(MetadataEncoder, EveryTagHasItsExifType) {
    const std::map<std::string, Exiv2::TypeId> types = {
        {"Exif.Image.Orientation", Exiv2::unsignedShort},
        {"Exif.Image.ResolutionUnit", Exiv2::unsignedShort},
        {"Exif.Photo.ColorSpace", Exiv2::unsignedShort},
        {"Exif.Image.XResolution", Exiv2::unsignedRational},
        {"Exif.Image.YResolution", Exiv2::unsignedRational},
        {"Exif.Image.ExifTag", Exiv2::unsignedLong},
        {"Exif.Photo.ExifVersion", Exiv2::undefined},
    };
    const Exiv2::ExifData exif = ReadExif(Encode(Everything()).exif);
    EXPECT_EQ(exif.count(), 19u) << "18 facts and the pointer to the Exif IFD";
    for (const Exiv2::Exifdatum& datum : exif) {
        const auto type = types.find(datum.key());
        EXPECT_EQ(datum.typeId(), type == types.end() ? Exiv2::asciiString : type->second)
            << datum.key();
        // A text counts its closing zero; ExifVersion is four bytes.
        const size_t count = datum.typeId() == Exiv2::asciiString ? datum.toString().size() + 1
                             : datum.typeId() == Exiv2::undefined ? 4
                                                                  : 1;
        EXPECT_EQ(datum.count(), count) << datum.key();
    }
}

TEST(MetadataEncoder, NamespacesAreDeclaredAndPropertiesAreSimpleOrAlternatives) {
    const Exiv2::XmpData xmp = ReadXmp(Encode(Everything()).xmp);
    EXPECT_EQ(xmp.count(), 25u);
    for (const Exiv2::Xmpdatum& datum : xmp) {
        const bool alternative =
            datum.key() == "Xmp.dc.description" || datum.key() == "Xmp.dc.rights";
        EXPECT_EQ(datum.typeId(), alternative ? Exiv2::langAlt : Exiv2::xmpText) << datum.key();
    }
    EXPECT_EQ(Exiv2::XmpProperties::ns("photocd"), host::kPhotoCdNamespace);
}

class TiffMetadata : public hosttest::FolderTest {
protected:
    // A one-strip gray TIFF with the facts' metadata, its bytes.
    std::vector<uint8_t> Write(const host::OutputFacts& facts) {
        const std::string path = root + "/m.tif";
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        std::string error;
        EXPECT_TRUE(host::PutTiffMetadata(tif, facts, &error)) << error;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uint8_t pixels[2] = {1, 2};
        TIFFWriteEncodedStrip(tif, 0, pixels, sizeof pixels);
        TIFFClose(tif);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

// libtiff gets the tags of the other formats' Exif, but the resolution,
// which the TIFF writer states itself, and the XMP packet as tag 700.
TEST_F(TiffMetadata, TheTiffHasTheExifOfTheOtherFormats) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const host::OutputFacts facts = c.facts();
        const host::EncodedMetadata m = Encode(facts);
        Exiv2::ExifData tiff = ReadExif(Write(facts));
        for (const Exiv2::Exifdatum& datum : ReadExif(m.exif)) {
            const std::string key = datum.key();
            const auto found = tiff.findKey(Exiv2::ExifKey(key));
            if (key == "Exif.Image.XResolution" || key == "Exif.Image.YResolution" ||
                key == "Exif.Image.ResolutionUnit") {
                EXPECT_EQ(found, tiff.end()) << key;
            } else if (key != "Exif.Image.ExifTag") {
                ASSERT_NE(found, tiff.end()) << key;
                EXPECT_EQ(found->typeId(), datum.typeId()) << key;
                EXPECT_EQ(found->toString(), datum.toString()) << key;
            }
        }
        const auto packet = tiff.findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
        ASSERT_NE(packet, tiff.end());
        std::vector<uint8_t> bytes(packet->size());
        packet->copy(bytes.data(), Exiv2::littleEndian);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), m.xmp);
    }
}

}  // namespace
