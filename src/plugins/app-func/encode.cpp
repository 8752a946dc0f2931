#include "plugins/app-func/encode.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <webp/encode.h>

namespace zorbel::appfunc {
namespace {

using support::unexpected;

// libjpeg reports a failure by calling error_exit, whose default ends the process; ours jumps back
// to the encoder with the library's message. The jump crosses only C frames and `compress`, which
// holds nothing that needs a destructor.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (corrupt data, which a compressor never meets) stay off standard error.
void on_jpeg_message(j_common_ptr) {}

// A destination that writes straight into a growing vector.
struct VectorDestination {
    jpeg_destination_mgr manager;
    Bytes* out;
};

constexpr std::size_t kFirstChunk = 64 * 1024;

void destination_init(j_compress_ptr info) {
    auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
    bool grown = true;
    try {
        dest->out->resize(kFirstChunk);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    dest->manager.next_output_byte = dest->out->data();
    dest->manager.free_in_buffer = dest->out->size();
}

boolean destination_grow(j_compress_ptr info) {
    // Called when the whole buffer is full, whatever free_in_buffer says.
    auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
    const std::size_t used = dest->out->size();
    bool grown = true;
    try {
        dest->out->resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) ERREXIT1(info, JERR_OUT_OF_MEMORY, 2);
    dest->manager.next_output_byte = dest->out->data() + used;
    dest->manager.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void destination_term(j_compress_ptr info) {
    auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
    dest->out->resize(dest->out->size() - dest->manager.free_in_buffer);
}

struct JpegJob {
    jpeg_compress_struct info{};
    JpegErrors errors{};
    VectorDestination destination{};
    const platform::screen::Image* image = nullptr;
    int quality = 0;
};

// Returns false after a library failure; job.errors.message then holds its text.
bool compress(JpegJob& job) {
    if (setjmp(job.errors.jump) != 0) return false;
    jpeg_compress_struct& info = job.info;
    jpeg_create_compress(&info);
    job.destination.manager.init_destination = destination_init;
    job.destination.manager.empty_output_buffer = destination_grow;
    job.destination.manager.term_destination = destination_term;
    info.dest = &job.destination.manager;

    info.image_width = job.image->width;
    info.image_height = job.image->height;
    // The fourth byte of each pixel is skipped by the colour conversion: alpha is dropped unblended.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);  // YCbCr with ids 1, 2, 3, JFIF header, the T.81 Annex K Huffman tables
    jpeg_set_quality(&info, job.quality, TRUE);  // T.81 Annex K tables, scaled and limited to 1..255
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.optimize_coding = FALSE;
    info.arith_code = FALSE;
    info.write_JFIF_header = TRUE;

    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t{job.image->width} * 4;
    auto* pixels = const_cast<std::uint8_t*>(job.image->rgba.data());
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

const char* webp_error_text(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_OK: return "no error";
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory allocating objects";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory flushing bits";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "a pointer parameter is null";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "invalid picture width or height";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 is bigger than 512k";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition is bigger than 16M";
        case VP8_ENC_ERROR_BAD_WRITE: return "error while writing bytes";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "file is bigger than 4G";
        case VP8_ENC_ERROR_USER_ABORT: return "aborted by the caller";
        case VP8_ENC_ERROR_LAST: break;
    }
    return "unknown encoder error";
}

int write_to_vector(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* out = static_cast<Bytes*>(picture->custom_ptr);
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

}  // namespace

int effective_jpeg_quality(std::uint8_t quality) {
    return std::clamp<int>(quality, 1, 100);
}

support::Expected<Bytes, std::string> encode_jpeg(const platform::screen::Image& image, std::uint8_t quality) {
    Bytes out;
    JpegJob job;
    job.info.err = jpeg_std_error(&job.errors.manager);
    job.errors.manager.error_exit = on_jpeg_error;
    job.errors.manager.output_message = on_jpeg_message;
    job.destination.out = &out;
    job.image = &image;
    job.quality = effective_jpeg_quality(quality);
    const bool ok = compress(job);
    jpeg_destroy_compress(&job.info);
    if (!ok) return unexpected(std::string(job.errors.message));
    return out;
}

support::Expected<Bytes, std::string> encode_webp_lossless(const platform::screen::Image& image, int level) {
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, level)) {
        return unexpected(std::string(webp_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION)));
    }
    // Keep the colour of every pixel whatever its alpha: the file must decode to what was captured.
    config.exact = 1;

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return unexpected(std::string(webp_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION)));
    }
    if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION ||
        image.height > WEBP_MAX_DIMENSION) {
        return unexpected(std::string(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION)));
    }
    picture.use_argb = 1;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    Bytes out;
    picture.writer = write_to_vector;
    picture.custom_ptr = &out;

    const bool ok = WebPPictureImportRGBA(&picture, image.rgba.data(), picture.width * 4) &&
                    WebPEncode(&config, &picture);
    const WebPEncodingError code = picture.error_code;
    WebPPictureFree(&picture);
    // A failed import leaves the code unset: it can only have run out of memory.
    if (!ok) return unexpected(std::string(webp_error_text(code == VP8_ENC_OK ? VP8_ENC_ERROR_OUT_OF_MEMORY : code)));
    return out;
}

}  // namespace zorbel::appfunc
