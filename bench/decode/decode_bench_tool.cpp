// zorva-decode-bench: the decode bench's helper.
//   zorva-decode-bench picture smooth|grainy WIDTH HEIGHT OUT.jpg|OUT.png
//       writes a photo-like picture (the benchmarks' own, from a fixed seed): JPEG at quality 90 with
//       chroma halved both ways, as cameras write; PNG at libpng's default level.
//   zorva-decode-bench decode FILE [LONGER_SIDE]
//       decodes FILE as zorva-axis does (every pixel, or reduced to at least LONGER_SIDE) and prints
//       the size held, so the decode alone can be timed as a whole process.
//   zorva-decode-bench run COMMAND...
//       runs COMMAND with its output sent to /dev/null and prints its wall-clock seconds and peak
//       resident memory in KiB: started from this small process, the peak is the command's own (a
//       child's peak counts what its parent held when it was forked).
#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "platform/decode.h"

namespace {

bool WriteJpeg(const PixelImage& picture, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(picture.width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint32_t* in = picture.pixels.data() + static_cast<size_t>(info.next_scanline) * picture.width;
        for (int32_t x = 0; x < picture.width; ++x) {
            row[3 * x] = static_cast<JSAMPLE>(in[x] >> 16);
            row[3 * x + 1] = static_cast<JSAMPLE>(in[x] >> 8);
            row[3 * x + 2] = static_cast<JSAMPLE>(in[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0;
}

bool WritePng(const PixelImage& picture, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(picture.width) * 3);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint32_t* in = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
        for (int32_t x = 0; x < picture.width; ++x) {
            row[3 * x] = static_cast<png_byte>(in[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(in[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

int Run(char** command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Usage() {
    std::fputs(
        "usage: zorva-decode-bench picture smooth|grainy WIDTH HEIGHT OUT.jpg|OUT.png\n"
        "       zorva-decode-bench decode FILE [LONGER_SIDE]\n"
        "       zorva-decode-bench run COMMAND...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "run") return Run(argv + 2);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "picture") {
        // The benchmarks' grain strength for grainy; a faint grain for smooth, as a low-ISO photo has.
        const double grain = args[1] == "grainy" ? 8.3 : 2.5;
        const PixelImage picture = PhotoLikePicture(std::atoi(args[2].c_str()), std::atoi(args[3].c_str()), grain, 7);
        const std::string& out = args[4];
        const bool png = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0;
        if (!(png ? WritePng(picture, out) : WriteJpeg(picture, out))) {
            std::fprintf(stderr, "zorva-decode-bench: cannot write %s\n", out.c_str());
            return 1;
        }
        return 0;
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "decode") {
        const int32_t side = args.size() == 3 ? std::atoi(args[2].c_str()) : 0;
        // One picture, as zorva-axis decodes it alone: with every core to spare.
        const Result<DecodedPicture> decoded = DecodeImageFileFor(args[1], {side, CoreCount()});
        if (!decoded) {
            std::fprintf(stderr, "%s: error: %s\n", args[1].c_str(), decoded.Error().phrase.c_str());
            return 1;
        }
        std::printf("%d x %d held of %d x %d\n", decoded->picture.width, decoded->picture.height, decoded->fullWidth,
                    decoded->fullHeight);
        return 0;
    }
    return Usage();
}
