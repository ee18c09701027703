// The plot's PNG file: libpng, a palette of the screen's 16 colours, put in place atomically.
#include "sessiontool/plotfile.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/format.h"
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

// Encodes the picture into fd, which it closes; false with *message on failure. A regular file
// is synced, so the name put on it afterwards never names half a picture.
bool WritePicture(int fd, bool regular, const std::vector<uint8_t>& picture, int width, int height,
                  std::string* message) {
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        *message = std::strerror(errno);
        // A failed fdopen leaves fd open and ours (cppcheck 2.17 takes it as closed).
        // cppcheck-suppress doubleFree
        close(fd);
        return false;
    }
    png_state.message[0] = '\0';
    std::vector<png_byte> row(static_cast<std::size_t>(width + 1) / 2);
    const bool encoded = EncodePng(file, picture.data(), width, height, row.data());
    const bool written = encoded && std::fflush(file) == 0 && !std::ferror(file) &&
                         (!regular || fsync(fileno(file)) == 0);
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    *message = png_state.message[0] ? png_state.message : std::strerror(write_errno);
    return false;
}

int CannotWrite(const std::string& path, const std::string& why) {
    ToolError(Format(_("cannot write %s: %s"), path.c_str(), why.c_str()));
    return EX_IOERR;
}

// A FIFO (a pipe, as /dev/stdout may be) takes the picture in place; one nobody reads is refused
// instead of waited on.
int WriteIntoFifo(const std::string& out_path, const std::vector<uint8_t>& picture, int width,
                  int height) {
    const int fd = open(out_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return CannotCreate(
            out_path, errno == ENXIO ? _("it is a FIFO that nobody reads") : std::strerror(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        close(fd);
        return CannotCreate(out_path, _("it is neither a regular file nor a FIFO"));
    }
    // The reader sets the pace from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string why;
    if (!WritePicture(fd, false, picture, width, height, &why)) return CannotWrite(out_path, why);
    return 0;
}

}  // namespace

int WritePalettePng(const std::string& out_path, const std::string& input_path,
                    const std::vector<uint8_t>& picture, int width, int height, bool replace) {
    if (SameFile(out_path, input_path)) return CannotCreate(out_path, _("it is the input file"));
    // The name the new file is put under: out_path, or the file a symbolic link there leads to,
    // written through as other tools write through a link; the link itself is never replaced,
    // nor is a device or anything else that is not a regular file.
    std::string path = out_path;
    struct stat st;
    if (lstat(out_path.c_str(), &st) == 0) {
        if (!replace) return CannotCreate(out_path, _("the file exists (--force replaces it)"));
        const bool link = S_ISLNK(st.st_mode);
        if (link && stat(out_path.c_str(), &st) != 0) {
            return CannotCreate(out_path, Format(_("it is a symbolic link that leads nowhere (%s)"),
                                                 std::strerror(errno)));
        }
        if (S_ISFIFO(st.st_mode)) return WriteIntoFifo(out_path, picture, width, height);
        if (!S_ISREG(st.st_mode))
            return CannotCreate(out_path, _("it is neither a regular file nor a FIFO"));
        if (link) {
            char* real = realpath(out_path.c_str(), nullptr);
            if (real == nullptr) return CannotCreate(out_path, std::strerror(errno));
            path = real;
            std::free(real);
        }
    } else if (errno != ENOENT) {
        return CannotCreate(out_path, std::strerror(errno));
    }
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string temp = dir + ".yolkuman-session-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return CannotCreate(out_path, std::strerror(errno));
    // mkostemp makes the file private; the picture gets the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::string why;
    if (!WritePicture(fd, true, picture, width, height, &why)) {
        unlink(temp.c_str());
        return CannotWrite(out_path, why);
    }
    if (!PutInPlace(temp, path, replace)) {
        const int err = errno;
        unlink(temp.c_str());
        return CannotCreate(out_path, err == EEXIST ? _("the file exists (--force replaces it)")
                                                    : std::strerror(err));
    }
    return 0;
}
