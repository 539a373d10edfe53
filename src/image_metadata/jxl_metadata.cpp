/*
 * Pulls the EXIF and XMP boxes out of a JPEG XL file by running libjxl's decoder for box events
 * alone. read() drives the loop: a new box goes to BoxReader::next_box(), a request for more room
 * to grow(). The target array is itself libjxl's output buffer, so nothing else may resize it
 * between start() and finish().
 */
#include "image_metadata/jxl_metadata.h"

#include <cstring>
#include <memory>

namespace jxl_metadata {

namespace {

struct DecoderDeleter
{
    void operator()(JxlDecoder *decoder) const { JxlDecoderDestroy(decoder); }
};

} // namespace

void BoxReader::start(JxlDecoder *decoder, QByteArray *target)
{
    m_target = target;
    m_used = 0;
    target->resize(64 * 1024);
    JxlDecoderSetBoxBuffer(decoder, reinterpret_cast<uint8_t *>(target->data()), size_t(target->size()));
}

bool BoxReader::grow(JxlDecoder *decoder)
{
    if (!m_target)
        return false;
    // Released before the resize, which may move the array. When all 64 KiB are filled, left is 0,
    // m_used becomes 65536, and output goes on from there in an array of 128 KiB.
    const size_t left = JxlDecoderReleaseBoxBuffer(decoder);
    m_used = m_target->size() - qsizetype(left);
    if (m_target->size() >= 64 * 1024 * 1024)
        return false;  // metadata this large is not metadata
    m_target->resize(m_target->size() * 2);
    JxlDecoderSetBoxBuffer(decoder, reinterpret_cast<uint8_t *>(m_target->data()) + m_used,
                           size_t(m_target->size() - m_used));
    return true;
}

void BoxReader::finish(JxlDecoder *decoder)
{
    if (!m_target)
        return;
    const size_t left = JxlDecoderReleaseBoxBuffer(decoder);
    m_target->resize(m_target->size() - qsizetype(left));
    m_target = nullptr;
}

void BoxReader::next_box(JxlDecoder *decoder, QByteArray &exif_box, QByteArray &xmp)
{
    // Trims the earlier box first, so one that turned out empty does not keep a later box of its
    // type from being gathered.
    finish(decoder);
    JxlBoxType type;
    // JXL_TRUE asks for the type inside a compressed box, so that it matches the names below too.
    if (JxlDecoderGetBoxType(decoder, type, JXL_TRUE) != JXL_DEC_SUCCESS)
        return;
    if (std::memcmp(type, "Exif", 4) == 0 && exif_box.isEmpty())
        start(decoder, &exif_box);
    else if (std::memcmp(type, "xml ", 4) == 0 && xmp.isEmpty())
        start(decoder, &xmp);
}

bool is_jxl(const uchar *data, qint64 size)
{
    const JxlSignature signature = JxlSignatureCheck(data, size_t(qMax<qint64>(0, size)));
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

MetadataBlocks read(const uchar *data, qint64 size)
{
    MetadataBlocks blocks;
    std::unique_ptr<JxlDecoder, DecoderDeleter> owner(JxlDecoderCreate(nullptr));
    JxlDecoder *decoder = owner.get();
    if (!decoder || JxlDecoderSubscribeEvents(decoder, JXL_DEC_BOX) != JXL_DEC_SUCCESS
        || JxlDecoderSetDecompressBoxes(decoder, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder, data, size_t(size)) != JXL_DEC_SUCCESS)
        return blocks;
    JxlDecoderCloseInput(decoder);
    BoxReader boxes;
    QByteArray exif_box;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BOX) {
            boxes.next_box(decoder, exif_box, blocks.xmp);
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            if (!boxes.grow(decoder))
                return {};
        } else {
            break;  // the end, an error, or a file cut short: what was read stands
        }
    }
    // No further box event closes the last box; untrimmed, it would keep the unused end of its
    // buffer.
    boxes.finish(decoder);
    blocks.exif = tiff_after_offset(exif_box);
    return blocks;
}

} // namespace jxl_metadata
