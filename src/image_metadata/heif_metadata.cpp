/*
 * Looks up the EXIF and XMP of an image among the metadata items that libheif lists for its
 * handle. read() opens a context over the caller's bytes, takes the primary image's handle and
 * gives it to blocks_of(), which can also be called with a handle opened elsewhere. Both kinds of
 * block come from metadata_block(), and a step that fails gives empty blocks instead of an error.
 */
#include "image_metadata/heif_metadata.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <vector>

namespace heif_metadata {

namespace {

struct ContextDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};

// The metadata blocks of a kind: "Exif", or "mime" with the XMP content type.
QByteArray metadata_block(const heif_image_handle *handle, const char *type, const char *content_type = nullptr)
{
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0)
        return QByteArray();
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (const heif_item_id id : ids) {
        if (content_type) {
            const char *found = heif_image_handle_get_metadata_content_type(handle, id);
            if (!found || std::strcmp(found, content_type) != 0)
                continue;
        }
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        // An empty or oversized item is passed over before memory is taken for it, and the search
        // goes on with the next.
        if (size == 0 || size > 64 * 1024 * 1024)
            continue;
        QByteArray block(qsizetype(size), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok)
            return block;
    }
    return QByteArray();
}

} // namespace

MetadataBlocks blocks_of(const heif_image_handle *handle)
{
    // With an offset word of 6, the TIFF structure starts at byte 10 of the EXIF item; the XMP is
    // taken whole.
    return {tiff_after_offset(metadata_block(handle, "Exif")), metadata_block(handle, "mime", "application/rdf+xml"), {}};
}

MetadataBlocks read(const uchar *data, qint64 size)
{
    // The context reads straight from data, which must stay valid until the return. The handle,
    // declared later, is released before it.
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context
        || heif_context_read_from_memory_without_copy(context.get(), data, size_t(size), nullptr).code != heif_error_Ok)
        return MetadataBlocks();
    heif_image_handle *primary = nullptr;
    const heif_error error = heif_context_get_primary_image_handle(context.get(), &primary);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    if (error.code != heif_error_Ok || !primary)
        return MetadataBlocks();
    return blocks_of(primary);
}

} // namespace heif_metadata
