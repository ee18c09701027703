// The plot's PNG file: libpng, a palette of the screen's 16 colours, put in place atomically.
#include "sessiontool/plotfile.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/format.h"
#include "platform/graphics.h"
#include "platform/i18n.h"
#include "sessiontool/tool.h"

namespace {

// libpng reports an error by a long jump; the message is kept for the user.
struct PngState {
    char message[200] = {};
} png_state;

void PngError(png_structp png, png_const_charp message) {
    std::snprintf(png_state.message, sizeof png_state.message, "%s", message);
    png_longjmp(png, 1);
}

// Two pixels a byte, high nibble first; row holds (width + 1) / 2 bytes. No C++ object lives in
// this frame, as libpng leaves it by a long jump.
bool EncodePng(FILE* file, const uint8_t* picture, int width, int height, png_byte* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    const std::size_t row_bytes = static_cast<std::size_t>(width + 1) / 2;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i].red = static_cast<png_byte>(EgaPalette[i] >> 16);
        palette[i].green = static_cast<png_byte>(EgaPalette[i] >> 8);
        palette[i].blue = static_cast<png_byte>(EgaPalette[i]);
    }
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        std::memset(row, 0, row_bytes);
        const uint8_t* src = picture + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            row[x / 2] |= static_cast<png_byte>((src[x] & 15) << (x % 2 == 0 ? 4 : 0));
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

int CannotCreate(const std::string& path, const std::string& why) {
    ToolError(Format(_("cannot create %s: %s"), path.c_str(), why.c_str()));
    return EX_CANTCREAT;
}

// True if both name the same existing file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Moves temp to path; with replace false, fails if path exists.
bool PutInPlace(const std::string& temp, const std::string& path, bool replace) {
    if (replace) return rename(temp.c_str(), path.c_str()) == 0;
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails on an existing name too.
    if (link(temp.c_str(), path.c_str()) != 0) return false;
    unlink(temp.c_str());
    return true;
}

}  // namespace

int WritePalettePng(const std::string& out_path, const std::string& input_path,
                    const std::vector<uint8_t>& picture, int width, int height, bool replace) {
    if (SameFile(out_path, input_path)) return CannotCreate(out_path, _("it is the input file"));
    struct stat st;
    if (!replace && lstat(out_path.c_str(), &st) == 0)
        return CannotCreate(out_path, _("the file exists (--force replaces it)"));
    const std::size_t slash = out_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : out_path.substr(0, slash + 1);
    std::string temp = dir + ".yolkuman-session-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return CannotCreate(out_path, std::strerror(errno));
    // mkostemp makes the file private; the picture gets the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(temp.c_str());
        return CannotCreate(out_path, std::strerror(errno));
    }
    png_state.message[0] = '\0';
    std::vector<png_byte> row(static_cast<std::size_t>(width + 1) / 2);
    const bool encoded = EncodePng(file, picture.data(), width, height, row.data());
    const bool written =
        encoded && std::fflush(file) == 0 && !std::ferror(file) && fsync(fileno(file)) == 0;
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        unlink(temp.c_str());
        ToolError(Format(_("cannot write %s: %s"), out_path.c_str(),
                         png_state.message[0] ? png_state.message : std::strerror(write_errno)));
        return EX_IOERR;
    }
    if (!PutInPlace(temp, out_path, replace)) {
        const int err = errno;
        unlink(temp.c_str());
        return CannotCreate(out_path, err == EEXIST ? _("the file exists (--force replaces it)")
                                                    : std::strerror(err));
    }
    return 0;
}
