// Demo section: foundation services. An image and a sound are written to a temporary
// folder, loaded back through the framework's readers and described; a URL, a range and a
// complex number show the small value types.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/core/complex.h"
#include "foundation/core/range.h"
#include "foundation/io/url.h"
#include "foundation/library/foundation_library.h"
#include "foundation/media/audio_buffer.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "foundation/media/sound.h"
#include "foundation/media/sound_file.h"

using namespace VFoundation;

namespace {

// A 4 x 2 picture with alpha, saved as a 32-bit TGA file.
bool WriteDemoImage(const std::string& path) {
  VImage* image = new VImage();
  VBitmap* bitmap = VBitmap::Create(4, 2, 32);
  // The image already exists here, so this early exit has to release it.
  if (bitmap == nullptr) {
    image->Release();
    return false;
  }
  for (int32_t y = 0; y < 2; ++y) {
    uint8_t* row = bitmap->GetRow(y);
    for (int32_t x = 0; x < 4; ++x) {
      // The factors keep each value within a byte: blue reaches 180, green 200, and alpha falls
      // from 255 to 63. Pixel (1,0) becomes blue 60, green 0, red 255, alpha 191.
      row[x * 4 + 0] = static_cast<uint8_t>(60 * x);   // blue
      row[x * 4 + 1] = static_cast<uint8_t>(200 * y);  // green
      row[x * 4 + 2] = 255;                            // red
      row[x * 4 + 3] = static_cast<uint8_t>(255 - 64 * x);
    }
  }
  image->SetBitmap(bitmap);
  VImageIOTarga writer;
  // The result is kept so that the image is released whether or not saving worked.
  const bool ok = writer.SaveImageToFile(image, path.c_str());
  image->Release();
  return ok;
}

// Half a second of a 440 Hz tone, stereo, 16-bit WAV.
bool WriteDemoSound(const std::string& path) {
  VAudio::VSoundFileWriter file;
  if (!file.Open(path.c_str(), VAudio::SoundFileType::kWav, VAudio::SampleEncoding::kPcm16, 2,
                 44100))
    return false;
  const int frames = 22050;
  // Interleaved stereo, two floats per frame: 22050 frames need 44100 values.
  std::vector<float> samples(static_cast<size_t>(frames) * 2);
  for (int f = 0; f < frames; ++f) {
    // Peaks at half of full scale; half a second holds 220 whole periods.
    const float s = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * f / 44100.0));
    samples[static_cast<size_t>(f) * 2] = s;
    // The second channel is the first one inverted, so the two can be told apart.
    samples[static_cast<size_t>(f) * 2 + 1] = -s;
  }
  const bool written = file.WriteFloat(samples.data(), frames);
  // Close stands first because && would skip it after a failed write. Success needs both.
  return file.Close() && written;
}

}  // namespace

void DemoFoundationServices() {
  std::printf("\n== Foundation services ==\n");
  InitializeLibrary();

  // A writable array, not a pointer to a literal: mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/velmorin_demo_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::printf("no temporary folder\n");
    return;
  }
  const std::string folder = pattern;
  const std::string imagePath = folder + "/demo.tga";
  const std::string soundPath = folder + "/demo.wav";

  if (WriteDemoImage(imagePath)) {
    VImage* image = VImage::LoadImageFromFile(imagePath.c_str());
    if (image != nullptr) {
      // Blue is in the lowest byte and alpha in the highest. Premultiplying the pixel written at
      // (1,0) by alpha 191 takes blue from 60 to about 45 (60 * 191 / 255) and red from 255 to
      // 191.
      const uint32_t pixel = image->GetPixel(1, 0);
      std::printf("image %s: %i x %i, alpha %s, pixel (1,0) b:%u g:%u r:%u a:%u (premultiplied)\n",
                  image->GetName().CString(), image->GetWidth(), image->GetHeight(),
                  image->HasAlpha() ? "yes" : "no", pixel & 0xFF, (pixel >> 8) & 0xFF,
                  (pixel >> 16) & 0xFF, pixel >> 24);
      image->Release();
    } else {
      std::printf("image %s did not load\n", imagePath.c_str());
    }
  }

  if (WriteDemoSound(soundPath)) {
    VAudio::VSound* sound = new VAudio::VSound();
    if (sound->LoadFromFile(soundPath.c_str(), VAudio::VAudioBuffer::kFormatFloat, 32, 2000)) {
      VAudio::VAudioBuffer* buffer = sound->GetBuffer();
      double low = 0.0, high = 0.0;
      // For this tone the range should come out close to -0.5 and 0.5.
      buffer->GetMinMax(0, 0, static_cast<int32_t>(buffer->GetFrames()), &low, &high);
      std::printf(
          "sound %s: %u channels, %u frames at %.0f Hz (%.3f s), %u guard frames, channel 0 from "
          "%.3f to %.3f\n",
          soundPath.c_str(), buffer->GetChannels(), buffer->GetFrames(), buffer->GetSampleRate(),
          buffer->GetDuration(), buffer->GetGuardFrames(), low, high);
    } else {
      std::printf("sound %s did not load\n", soundPath.c_str());
    }
    // Reached after a failed load too. The buffer comes from the sound, so it is used only before
    // this point.
    sound->Release();
  }

  VURL url;
  url.SetFilePath(imagePath.c_str());
  std::printf("url: %s\n", url.CString());
  VRange range(3, 7);
  // The temporary description lives until the end of this statement, long enough for printf to
  // read its text.
  std::printf("%s\n", range.Description().CString());
  // Cosine and sine of pi/4 are equal, so both parts should print as about 0.707107.
  const VComplex unit = VComplex::FromAngle(M_PI / 4);
  std::printf("unit circle at pi/4: %.6f + %.6fi\n", unit.real, unit.imag);

  // Both files go before the folder, as rmdir removes only an empty directory. A file that was
  // never written just makes its remove call fail, which is ignored.
  std::remove(imagePath.c_str());
  std::remove(soundPath.c_str());
  rmdir(folder.c_str());
  // Passes false because main makes the full shutdown, with true, after the last section.
  UninitializeLibrary(false);
}
