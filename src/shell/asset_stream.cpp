/*
 * Wraps an assets::Stream in a GInputStream subclass so that GIO callers can read it.
 * asset_stream_new() hands the stream to a new object, the synchronous and asynchronous reads both
 * go through read(), and finalize() deletes it with the last reference.
 */
#include "shell/asset_stream.hpp"

#include <exception>
#include <memory>

namespace quorin::shell {

namespace {

// GObject allocates this as plain memory and runs no C++ constructor, hence the raw pointer.
// `parent` must stay first, since the casts rely on both sharing one address.
struct AssetStream {
    GInputStream parent;
    assets::Stream* stream;  // owned
};

struct AssetStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(AssetStream, asset_stream, G_TYPE_INPUT_STREAM)

AssetStream* self_of(GInputStream* stream) { return reinterpret_cast<AssetStream*>(stream); }

// Returns the bytes read, 0 at the end, or -1 with `error` set. Exceptions become GIO errors here
// because they must not cross the C caller's frames.
gssize read(GInputStream* base, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    try {
        return static_cast<gssize>(self_of(base)->stream->read(buffer, count));
    } catch (const std::exception& e) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, e.what());
        return -1;
    }
}

// A read decompresses one buffer's worth of the table: short enough to run where it is
// asked, with no thread of its own.
void read_async(GInputStream* base, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer data) {
    // The result is ready at once, but GTask still calls back from a later turn of the main loop,
    // so the caller is not re-entered. The task takes over the error, and keeps itself alive until
    // the callback has run.
    GTask* task = g_task_new(base, cancellable, callback, data);
    g_task_set_priority(task, priority);
    GError* error = nullptr;
    const auto got = read(base, buffer, count, cancellable, &error);
    if (got < 0)
        g_task_return_error(task, error);
    else
        g_task_return_int(task, got);
    g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

void finalize(GObject* object) {
    auto* self = reinterpret_cast<AssetStream*>(object);
    delete self->stream;
    self->stream = nullptr;
    G_OBJECT_CLASS(asset_stream_parent_class)->finalize(object);
}

void asset_stream_class_init(AssetStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    auto* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = read;
    input->read_async = read_async;
    input->read_finish = read_finish;
}

void asset_stream_init(AssetStream* self) { self->stream = nullptr; }

}  // namespace

GInputStream* asset_stream_new(assets::Stream stream) {
    // This allocation can throw, so it is made before the GObject exists; otherwise the new object
    // would leak.
    auto owned = std::make_unique<assets::Stream>(std::move(stream));
    auto* self = static_cast<AssetStream*>(g_object_new(asset_stream_get_type(), nullptr));
    self->stream = owned.release();
    return G_INPUT_STREAM(self);
}

}  // namespace quorin::shell
