// JPEG files through libjpeg. The decoder reports errors by a long jump back into
// DecodeToBuffer, which therefore keeps only plain values across it; everything that needs
// cleaning up is released there, and the C++ side turns the outcome into exceptions.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/media/image_io.h"
#include "platform/regular_file.h"

namespace VFoundation {

namespace {

// Memory libjpeg may use for its own tables and coefficient buffers.
constexpr long kDecoderMemoryLimit = 256L * 1024 * 1024;

// libjpeg knows only the jpeg_error_mgr part. base has to stay the first member, because
// OnDecoderError casts info->err back to the whole structure to reach jump and code.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  int code;
};

// Replaces libjpeg's default error_exit, which would end the process. libjpeg expects this handler
// not to return, so it leaves by the jump; the message code is saved first because DecodeStream
// uses it as the exception's identifier.
[[noreturn]] void OnDecoderError(j_common_ptr info) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
  errors->code = errors->base.msg_code;
  std::longjmp(errors->jump, 1);
}

// Warnings about corrupt data are not shown: the decoder carries on.
void OnDecoderMessage(j_common_ptr) {}

enum class DecodeStatus { kDone, kDecoderFailed, kNotThreeComponents, kTooLarge };

// What DecodeToBuffer hands back. pixels is non-null only with kDone, and the caller then has to
// release it; code is set only when the decoder raised an error before line reading began.
struct DecodeResult {
  DecodeStatus status = DecodeStatus::kDecoderFailed;
  int code = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  uint8_t* pixels = nullptr;  // height rows of rowBytes, bottom row first; VFreeAligned
};

// Bytes of the stream that the decoder has consumed.
long BytesRead(FILE* file, const j_decompress_ptr info) {
  // The stdio source reads ahead in blocks, so the file position runs in front of the decoder.
  // With a position of 4096 and 1000 bytes still buffered, 3096 have been consumed.
  const long position = std::ftell(file);
  if (position < 0 || info->src == nullptr) return position;
  return position - static_cast<long>(info->src->bytes_in_buffer);
}

void DecodeToBuffer(FILE* file, int64_t fileSize, DecodeResult* result) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  std::memset(&info, 0, sizeof(info));
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnDecoderError;
  errors.base.output_message = OnDecoderMessage;
  errors.code = 0;
  // Changed after the jump point and read after a jump: kept in memory.
  volatile bool decoding = false;

  // The jump point has to be set before the first libjpeg call, since even jpeg_create_decompress
  // can raise an error. info was zeroed beforehand, so the destroy call finds null pointers, not
  // stray ones, if creation fails early.
  if (setjmp(errors.jump) != 0) {
    // A decoding error ends the lines; the ones delivered so far stay.
    if (decoding) {
      result->status = DecodeStatus::kDone;
    } else {
      result->status = DecodeStatus::kDecoderFailed;
      result->code = errors.code;
      // An error after the buffer was allocated but before line reading began, for example in
      // alloc_sarray, arrives here with the buffer still held.
      VFreeAligned(result->pixels);
      result->pixels = nullptr;
    }
    jpeg_destroy_decompress(&info);
    return;
  }

  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kDecoderMemoryLimit;
  jpeg_stdio_src(&info, file);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    result->status = DecodeStatus::kDecoderFailed;
    return;
  }
  const int32_t width = static_cast<int32_t>(info.image_width);
  const int32_t height = static_cast<int32_t>(info.image_height);
  VLog::Printf("Width:%i  Height:%i  Components:%i\n", width, height, info.num_components);
  if (info.num_components != 3) {
    jpeg_destroy_decompress(&info);
    result->status = DecodeStatus::kNotThreeComponents;
    return;
  }
  const int64_t rowBytes = VBitmap::RowBytesFor(width, 24);
  const int64_t pixels = static_cast<int64_t>(width) * height;
  // The order matters: height is known to be at least 1 before it divides. A 100 x 100 picture has
  // 10000 pixels and so needs a file of at least 10 bytes (10 x 1024 = 10240); a zero or negative
  // fileSize refuses every picture.
  if (width < 1 || height < 1 ||
      pixels > (fileSize > 0 ? fileSize : 0) * VImageIOJPEG::kMaxPixelsPerFileByte ||
      rowBytes > VBitmap::kMaxBytes / height) {
    jpeg_destroy_decompress(&info);
    result->status = DecodeStatus::kTooLarge;
    return;
  }

  info.out_color_space = JCS_RGB;
  // The pixel buffer is sized from the header, so decoder output of any other size would not fit
  // its layout.
  if (!jpeg_start_decompress(&info) || info.output_components < 3 ||
      static_cast<int32_t>(info.output_width) != width ||
      static_cast<int32_t>(info.output_height) != height) {
    jpeg_destroy_decompress(&info);
    result->status = DecodeStatus::kDecoderFailed;
    return;
  }
  result->width = width;
  result->height = height;
  result->rowBytes = static_cast<int32_t>(rowBytes);
  // Zeroed memory matters: when an error ends decoding early, the rows not delivered stay black
  // instead of showing stray memory.
  result->pixels =
      static_cast<uint8_t*>(VAllocAlignedZeroed(static_cast<size_t>(rowBytes * height)));
  if (result->pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    result->status = DecodeStatus::kTooLarge;
    return;
  }
  const int32_t stride = info.output_components;
  // The line buffer comes from libjpeg's image pool, so jpeg_destroy_decompress releases it on
  // both the normal and the error path.
  JSAMPARRAY line = (*info.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
      static_cast<JDIMENSION>(width) * static_cast<JDIMENSION>(stride), 1);
  decoding = true;
  while (info.output_scanline < info.output_height) {
    if (jpeg_read_scanlines(&info, line, 1) != 1) break;
    const int32_t k =
        static_cast<int32_t>(info.output_scanline);  // lines delivered, counting from 1
    if (k < 1 || k > height) break;
    // Lines arrive top first while the block is bottom-up: with height 4, line k = 1 goes to row 3
    // and k = 4 to row 0.
    uint8_t* row = result->pixels + static_cast<size_t>(height - k) * static_cast<size_t>(rowBytes);
    const uint8_t* source = line[0];
    for (int32_t x = 0; x < width; ++x, source += stride, row += 3) {
      row[0] = source[2];
      row[1] = source[1];
      row[2] = source[0];
    }
    VLog::Printf("Lines decoded: %i  inputfileSize:%i   inputBytesRead:%i\n", k,
                 static_cast<int>(fileSize), static_cast<int>(BytesRead(file, &info)));
  }
  result->status = DecodeStatus::kDone;
  jpeg_destroy_decompress(&info);
}

}  // namespace

// Leaves the file open for the caller to close, also when it throws.
VImage* VImageIOJPEG::DecodeStream(FILE* file, int64_t fileSize) {
  if (file == nullptr) throw VException(0, nullptr, "Error: Unable to open file for reading!");
  DecodeResult result;
  DecodeToBuffer(file, fileSize, &result);
  switch (result.status) {
    case DecodeStatus::kDone:
      break;
    case DecodeStatus::kNotThreeComponents:
      throw VException(0, nullptr, "Only 3-component jpegs are supported");
    case DecodeStatus::kTooLarge:
      throw VException(0, nullptr, "Error: Image too large for its file!");
    case DecodeStatus::kDecoderFailed:
    default:
      throw VException(result.code, nullptr, "Error: Decoder failed!");
  }
  VBitmap* bitmap = VBitmap::Create(result.width, result.height, 24);
  // The pixels are copied as one block below, which needs the same row length on both sides.
  if (bitmap == nullptr || bitmap->GetRowBytes() != result.rowBytes) {
    delete bitmap;
    VFreeAligned(result.pixels);
    throw VException(0, nullptr, "Error: Image too large for its file!");
  }
  VMemCopy(bitmap->GetBits(), result.pixels, bitmap->GetByteCount());
  VFreeAligned(result.pixels);
  VImage* image = new VImage();
  image->SetBitmap(bitmap);
  return image;
}

VImage* VImageIOJPEG::LoadImageFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  VString named, used;
  if (VImage::ResolvePath(path, &named, &used)) {
    // Declared outside the try block so that the code after the handlers can still close it.
    FILE* file = nullptr;
    try {
      file = platform::OpenRegularFileStream(used.CString());
      if (file == nullptr) throw VException(0, nullptr, "Error: Unable to open file for reading!");
      int64_t size = 0;
      // When the seek or ftell fails, size ends up 0 or -1, and DecodeStream then refuses the
      // picture as too large.
      if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
      std::fseek(file, 0, SEEK_SET);
      VImage* image = DecodeStream(file, size);
      std::fclose(file);
      return image;
    } catch (const VException& e) {
      VLog::Printf("VException in VImageIOJPEG::LoadImageFromFile: %s\n",
                   e.GetDescriptionText().CString());
    } catch (...) {
      VLog::Printf("Exception in VImageIOJPEG::LoadImageFromFile\n");
    }
    if (file != nullptr) std::fclose(file);
  }
  std::fprintf(stderr, "Failed to load image: %s\n", used.CString());
  return nullptr;
}

}  // namespace VFoundation
