// Images and sounds in a package decode into textures, sprites and audio clips;
// damaged ones fail their load naming the asset and the cause.

#include "tests/engine/assets/AssetsFixture.h"

#include <cmath>
#include <cstring>
#include <functional>

#include <SDL.h>
#include <SDL_image.h>
#include <vorbis/vorbisenc.h>

#include "engine/core/AssetTypes.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"

namespace assets_test {

using engine::core::AudioClip;
using engine::core::Sprite;
using engine::core::Texture2D;

namespace {

constexpr double kPi = 3.14159265358979323846;

// 3 x 2 RGBA pixels, every channel distinct, one half-transparent.
const std::vector<uint8_t> kPixels = {
    255, 0,   0,   255, 0,   255, 0,   255, 0,   0,   255, 255,
    10,  20,  30,  128, 200, 100, 50,  0,   1,   2,   3,   4,
};

// Draws kPixels on an SDL surface, saves that as a PNG at the scratch path and returns the file's
// bytes, so the decoder is fed what SDL_image really writes. The scratch folder must already exist
// and be writable. RGBA32 names the byte order in memory, so kPixels can be copied unchanged on
// any endianness.
std::string PngBytes(const fs::path& scratch) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_RGBA32);
    EXPECT_NE(s, nullptr) << SDL_GetError();
    // Rows are copied one by one because a surface row may be padded: pitch can exceed the 12
    // bytes of 3 pixels at 4 bytes each.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, kPixels.data() + y * 12, 12);
    EXPECT_EQ(IMG_SavePNG(s, scratch.string().c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    return test_support::ReadFile(scratch);
}

// Appends the low byte first, as WAV requires, whatever the host's byte order: 0x1234 becomes 34
// 12.
void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xffff));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// Builds a canonical WAV: a 44-byte header followed by 16-bit samples. Samples are interleaved, so
// for stereo their count must be a multiple of two to end on a whole frame.
std::string WavBytes(int channels, int rate, const std::vector<int16_t>& samples) {
    std::string data;
    for (int16_t s : samples) Put16(data, static_cast<uint16_t>(s));
    std::string out = "RIFF";
    // The RIFF size leaves out the tag and the size field itself, 8 of the 44 header bytes. Four
    // mono samples give 8 data bytes, a size of 44 and a file of 52 bytes.
    Put32(out, static_cast<uint32_t>(36 + data.size()));
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, static_cast<uint16_t>(channels));
    Put32(out, static_cast<uint32_t>(rate));
    // Bytes per second, at 2 bytes a sample: 22050 Hz stereo gives 88200. The next field is the
    // size of one frame, 4 bytes for stereo.
    Put32(out, static_cast<uint32_t>(rate * channels * 2));
    Put16(out, static_cast<uint16_t>(channels * 2));
    Put16(out, 16);
    out += "data";
    Put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

// Ogg Vorbis of `frames` frames of `signal(channel, frame)`.
std::string OggBytes(int channels, int rate, int frames, const std::function<float(int, int)>& signal) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.6f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    std::string out;
    ogg_page og;
    auto take_pages = [&](bool flush) {
        // Pageout yields a page only once enough data has gathered, while flush forces out
        // whatever is pending. The page points into the stream's own buffers, so its bytes are
        // copied before the next call.
        while (flush ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            out.append(reinterpret_cast<const char*>(og.header), og.header_len);
            out.append(reinterpret_cast<const char*>(og.body), og.body_len);
        }
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Vorbis wants audio to begin on a fresh page, so the three header packets are flushed before
    // any audio packet goes in.
    take_pages(true);
    auto drain = [&] {
        ogg_packet op;
        // One submission can yield several blocks, and a block's packets come out through the
        // bitrate manager, so both loops run until nothing is left.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                take_pages(false);
            }
        }
    };
    float** buffer = vorbis_analysis_buffer(&vd, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) buffer[c][i] = signal(c, i);
    vorbis_analysis_wrote(&vd, frames);
    drain();
    // Zero frames marks the end of the stream. It releases the blocks the encoder still holds back
    // and lets the last packet carry the exact length, on which the test's count of 4410 frames
    // depends.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    take_pages(true);
    // Torn down in reverse order of set-up, since the block uses the dsp state and the dsp state
    // uses the info.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Channel 0 gets 440 Hz and any other 660 Hz, at half amplitude. The rate is fixed at 22050, so
// the pitch holds only for clips encoded at that rate.
float Tone(int channel, int frame) {
    return 0.5f * static_cast<float>(std::sin(2 * kPi * (channel ? 660 : 440) * frame / 22050.0));
}

} // namespace

class DecodersTest : public AssetsTest {
protected:
    // Waits for the load to finish and returns the handle whether it succeeded or failed; callers
    // check the object themselves.
    template <class T>
    AssetHandle Load(const std::string& address) {
        auto h = AssetSystem::LoadAssetAsync<T>(address);
        WaitHandle(h);
        return h;
    }
};

TEST_F(DecodersTest, ImagesAndSoundsDecode) {
    std::string wav_stereo = WavBytes(2, 22050, {0, 16384, -16384, 32767, -32768, 8192});
    ShipWith({
        {"Art/icon.png", PngBytes(dir / "scratch.png")},
        {"SFX/mono.wav", WavBytes(1, 8000, {0, 16384, -16384, 32767})},
        {"SFX/stereo.wav", wav_stereo},
        {"SFX/tone.ogg", OggBytes(2, 22050, 4410, Tone)},
    });

    auto tex = Load<Texture2D>("Art/icon");
    ASSERT_TRUE(tex.GetAssetObject<Texture2D>()) << tex.LastError();
    EXPECT_EQ(tex.GetAssetObject<Texture2D>()->Width(), 3);
    EXPECT_EQ(tex.GetAssetObject<Texture2D>()->Height(), 2);
    // Exact equality works because PNG is lossless. The pixel with alpha 0 still has colour 200,
    // 100, 50, so a decoder that premultiplied alpha would fail here.
    EXPECT_EQ(tex.GetAssetObject<Texture2D>()->Pixels(), kPixels);
    EXPECT_EQ(tex.GetAssetObject<Texture2D>()->Name(), "icon");
    auto sprite = Load<Sprite>("Art/icon");
    ASSERT_TRUE(sprite.GetAssetObject<Sprite>()) << sprite.LastError();
    EXPECT_EQ(sprite.GetAssetObject<Sprite>()->Texture()->Pixels(), kPixels);
    EXPECT_FLOAT_EQ(sprite.GetAssetObject<Sprite>()->TextureRect().width, 3);

    struct WavCase {
        const char* address;
        int channels, rate;
        std::vector<float> samples;
    };
    // Expected values are the 16-bit samples divided by 32768: 16384 gives 0.5 and -32768 gives
    // -1, while 32767 stays just below 1.
    std::vector<WavCase> wavs = {
        {"SFX/mono", 1, 8000, {0.0f, 0.5f, -0.5f, 32767 / 32768.0f}},
        {"SFX/stereo", 2, 22050, {0.0f, 0.5f, -0.5f, 32767 / 32768.0f, -1.0f, 0.25f}},
    };
    for (const auto& c : wavs) {
        SCOPED_TRACE(c.address);
        auto h = Load<AudioClip>(c.address);
        auto clip = h.GetAssetObject<AudioClip>();
        ASSERT_TRUE(clip) << h.LastError();
        EXPECT_EQ(clip->Channels(), c.channels);
        EXPECT_EQ(clip->SampleRate(), c.rate);
        ASSERT_EQ(clip->Samples().size(), c.samples.size());
        for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_NEAR(clip->Samples()[i], c.samples[i], 1e-4) << i;
    }

    auto ogg = Load<AudioClip>("SFX/tone");
    auto clip = ogg.GetAssetObject<AudioClip>();
    ASSERT_TRUE(clip) << ogg.LastError();
    EXPECT_EQ(clip->Channels(), 2);
    EXPECT_EQ(clip->SampleRate(), 22050);
    ASSERT_EQ(clip->FrameCount(), 4410);
    // Lossy, but each channel keeps its own tone: compare away from the edges.
    double error = 0, energy = 0;
    // Error energy is measured against signal energy over 2400 frames, with samples interleaved as
    // frame * 2 + channel. Swapped channels would compare unrelated tones and give a ratio near 2,
    // far above the limit of 0.01.
    for (int i = 1000; i < 3400; ++i)
        for (int c = 0; c < 2; ++c) {
            double d = clip->Samples()[static_cast<size_t>(i) * 2 + c] - Tone(c, i);
            error += d * d;
            energy += Tone(c, i) * Tone(c, i);
        }
    EXPECT_LT(error / energy, 0.01) << "decoded tone differs from the encoded one";

    // An untyped load gets the natural type of each kind.
    EXPECT_TRUE(Load<engine::core::Object>("SFX/tone").GetAssetObject<AudioClip>());
    EXPECT_TRUE(Load<engine::core::Object>("Art/icon").GetAssetObject<Texture2D>());
}

TEST_F(DecodersTest, DamagedFilesFailTheirLoadNamingTheAssetAndCause) {
    std::string png = PngBytes(dir / "scratch.png");
    std::string ogg = OggBytes(1, 22050, 2205, Tone);
    std::string bad_format = WavBytes(1, 8000, {1, 2, 3});
    // Offset 20 follows the RIFF tag (4), the size (4), "WAVEfmt " (8) and the chunk size (4), so
    // this changes the tag's low byte.
    bad_format[20] = 7; // format tag: not PCM nor anything SDL reads
    ShipWith({
        {"Bad/png_garbage.png", "definitely not an image"},
        {"Bad/png_cut.png", png.substr(0, png.size() / 2)},
        {"Bad/wav_header.wav", "RIFX\x10\x00\x00\x00WAVEjunk"},
        {"Bad/wav_format.wav", bad_format},
        {"Bad/ogg_garbage.ogg", "OggS but nothing after it"},
        {"Bad/ogg_cut.ogg", ogg.substr(0, 60)},
    });
    struct Case {
        const char* address;
        // A type_info can't be copied, but typeid objects live until the program ends, so the
        // table can hold references.
        const std::type_info& type;
        const char* cause;
    };
    std::vector<Case> cases = {
        {"Bad/png_garbage", typeid(Texture2D), "not a decodable image"},
        {"Bad/png_cut", typeid(Sprite), "not a decodable image"},
        {"Bad/wav_header", typeid(AudioClip), "not a decodable WAV file"},
        {"Bad/wav_format", typeid(AudioClip), "WAV"},
        {"Bad/ogg_garbage", typeid(AudioClip), "Ogg Vorbis"},
        {"Bad/ogg_cut", typeid(AudioClip), "Ogg Vorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The type is known only at run time here, so the package's overload is called instead of
        // the Load template.
        auto h = AssetSystem::GetDefaultPackage()->LoadAssetAsync(c.address, c.type);
        WaitHandle(h);
        EXPECT_EQ(h.Status(), EOperationStatus::Failed);
        EXPECT_FALSE(h.AssetObject());
        // The closing quote right after the address means a message that names only the file with
        // its extension doesn't match.
        EXPECT_NE(h.LastError().find(std::string("\"") + c.address + "\""), std::string::npos) << h.LastError();
        EXPECT_NE(h.LastError().find(c.cause), std::string::npos) << h.LastError();
        // Checked before Release, so a failed load must hold no reference even while its handle is
        // still alive.
        EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", c.address), 0);
        h.Release();
    }
}

// PNG chunks are a length, a type, the data and a CRC-32 of type and data.
uint32_t Crc(const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}
uint32_t Be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}
// The PNG with the first byte of its image data changed and every checksum
// made right again: whole as a file, not decodable as an image.
std::string WithBrokenImageData(std::string png) {
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = Be32(png, at);
        if (png.compare(at + 4, 4, "IDAT") == 0 && length > 0) {
            png[at + 8] = static_cast<char>(png[at + 8] ^ 0xFF); // the zlib header
            uint32_t crc = Crc(png.substr(at + 4, length + 4));
            for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
            return png;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "no image data in the PNG";
    return png;
}

// The app's built-in images are read on the main thread while the UI is made;
// their files are checked then, their pixels decoded when first used.
TEST_F(DecodersTest, BuiltInImagesAreCheckedWhenReadAndDecodedWhenFirstUsed) {
    const std::string png = PngBytes(dir / "scratch.png");
    const fs::path root = dir / "builtin";
    fs::create_directories(root / "UI");
    test_support::WriteFile(root / "UI/good.png", png);
    test_support::WriteFile(root / "UI/cut.png", png.substr(0, png.size() / 2));
    test_support::WriteFile(root / "UI/garbage.png", "definitely not an image");
    std::string bad_crc = png;
    bad_crc[20] = static_cast<char>(bad_crc[20] ^ 1); // a byte of the header's height, its checksum left as it was
    test_support::WriteFile(root / "UI/bad_crc.png", bad_crc);
    test_support::WriteFile(root / "UI/broken_data.png", WithBrokenImageData(png));
    const std::string saved_root = engine::core::Resources::Root();
    engine::core::Resources::SetRoot(root.string());
    engine::core::Resources::ClearCache();
    engine::core::LogCapture log;

    auto tex = engine::core::Resources::Load<Texture2D>("UI/good");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->Width(), 3);
    EXPECT_EQ(tex->Height(), 2);
    EXPECT_FALSE(tex->PixelsDecoded()) << "nothing is decoded before the pixels are wanted";
    EXPECT_EQ(tex->Pixels(), kPixels);
    EXPECT_TRUE(tex->PixelsDecoded());
    auto sprite = engine::core::Resources::Load<Sprite>("UI/good");
    ASSERT_TRUE(sprite);
    EXPECT_FLOAT_EQ(sprite->TextureRect().width, 3);
    EXPECT_FLOAT_EQ(sprite->TextureRect().height, 2);
    EXPECT_EQ(sprite->Texture()->Pixels(), kPixels);
    tex->SetPixels(std::vector<uint8_t>(24, 7));
    EXPECT_EQ(tex->Pixels(), std::vector<uint8_t>(24, 7)) << "pixels set by hand are kept";

    // A file that is not a whole PNG fails when read, as before.
    for (const char* address : {"UI/cut", "UI/garbage", "UI/bad_crc"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(engine::core::Resources::Load<Texture2D>(address));
        EXPECT_FALSE(engine::core::Resources::Load<Sprite>(address));
    }
    EXPECT_EQ(log.Count(engine::core::LogLevel::Error, "texture"), 0);

    // Whole, but its image data does not inflate: found when first drawn,
    // drawn transparent and said once.
    auto broken = engine::core::Resources::Load<Texture2D>("UI/broken_data");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->Width(), 3);
    EXPECT_EQ(broken->Pixels(), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(broken->Pixels(), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(log.Count(engine::core::LogLevel::Error, "texture \"UI/broken_data\""), 1);

    engine::core::Resources::ClearCache();
    engine::core::Resources::SetRoot(saved_root);
}

} // namespace assets_test
