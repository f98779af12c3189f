// The stream the window serves files of the asset table through, read as the web view
// reads it: asynchronously, a buffer at a time.
#include "shell/asset_stream.hpp"

#include "shell/gobject.hpp"
#include "support/asset_table.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

using namespace quorin;

namespace {

// Builds a file of two halves with different compression behaviour: at least 200,000 bytes of
// repetitive text, then 100,000 pseudo-random bytes that hardly compress. The fixed seed gives the
// same bytes on every run, so a failure can be repeated.
std::string large_file() {
    std::string out;
    for (int i = 0; out.size() < 200'000; ++i) out += "const value" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    std::mt19937 random{3};
    for (int i = 0; i < 100'000; ++i) out.push_back(static_cast<char>(random()));
    return out;
}

struct Read {
    std::string bytes;
    std::optional<std::string> error;  // the message of the read that failed
};

// Reads the whole stream with asynchronous reads of `piece` bytes, on a main loop.
Read read_async(GInputStream* stream, std::size_t piece) {
    struct State {
        GInputStream* stream;
        std::vector<char> buffer;
        Read read;
        GMainLoop* loop;
        // Starts a single read. A GInputStream allows one pending operation at a time, so this
        // runs only at the start and after `done` has finished the previous read.
        static void next(State* s) {
            g_input_stream_read_async(s->stream, s->buffer.data(), s->buffer.size(), G_PRIORITY_DEFAULT, nullptr,
                                      done, s);
        }
        static void done(GObject*, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GError* raw = nullptr;
            const auto got = g_input_stream_read_finish(s->stream, result, &raw);
            const shell::GErrorPtr error{raw};
            // A positive count means more may follow, so the next read starts. Zero is the end of
            // the stream and a negative count is a failure; both quit the loop, but only the
            // failure sets `error`. Bytes read before a failure stay in `bytes`.
            if (got > 0) {
                s->read.bytes.append(s->buffer.data(), static_cast<std::size_t>(got));
                return next(s);
            }
            if (error) s->read.error = error->message;
            g_main_loop_quit(s->loop);
        }
    };
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The parentheses size the buffer to `piece` bytes. It is never resized, because pending reads
    // write into it, and `state` outlives them since the loop below runs until the last one is
    // done.
    State state{stream, std::vector<char>(piece), {}, loop};
    State::next(&state);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return state.read;
}

}  // namespace

TEST(AssetStream, GivesTheWholeFileInPiecesOfAnySize) {
    const auto large = large_file();
    const test::AssetTable t{{{"/assets/large.js", large}, {"/assets/empty.txt", ""}}};
    for (const auto& [path, text] : {std::pair{"/assets/large.js", large}, std::pair{"/assets/empty.txt", std::string{}}}) {
        // One byte forces a read per byte, 8192 splits the large file over many reads, and 1 << 20
        // (1,048,576) offers more room than the file needs.
        for (const std::size_t piece : {1, 8192, 1 << 20}) {
            SCOPED_TRACE(std::string{path} + " in pieces of " + std::to_string(piece));
            const shell::GObjectPtr<GInputStream> stream{
                shell::asset_stream_new(assets::Stream{t.table(), *assets::find(t.table(), path)})};
            const auto read = read_async(stream.get(), piece);
            EXPECT_FALSE(read.error);
            EXPECT_EQ(read.bytes, text);
        }
    }
}

// A damaged stream must end the response with an error, never as a shorter file.
TEST(AssetStream, ADamagedStreamFailsTheRead) {
    test::AssetTable t{{{"/assets/large.js", large_file()}}};
    auto& entry = t.entry("/assets/large.js");
    // The compressed bytes stay as they were and only the declared length grows by one, so the
    // content can no longer match its entry.
    entry.length += 1;
    const shell::GObjectPtr<GInputStream> stream{shell::asset_stream_new(assets::Stream{t.table(), entry})};
    const auto read = read_async(stream.get(), 8192);
    ASSERT_TRUE(read.error);
    EXPECT_NE(read.error->find("damaged"), std::string::npos) << *read.error;

    const shell::GObjectPtr<GInputStream> again{shell::asset_stream_new(assets::Stream{t.table(), entry})};
    GError* raw = nullptr;
    std::string whole(entry.length, '\0');
    gsize got = 0;
    // A plain early end would make this call return TRUE with a smaller `got`, so FALSE shows that
    // the synchronous path also reports the mismatch as an error.
    EXPECT_FALSE(g_input_stream_read_all(again.get(), whole.data(), whole.size(), &got, nullptr, &raw));
    const shell::GErrorPtr error{raw};
    ASSERT_TRUE(error);
    EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_INVALID_DATA));
}
