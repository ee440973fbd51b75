/*
 * Maps the errno values a file write commonly meets, pairing codes that mean the same to the user,
 * to short Chinese phrases; any other value shows its number.
 */
#include "core/system_error_words.h"

#include <cerrno>

namespace tarnwick {

std::string system_error_words(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘已满";
    case ENOTDIR:
    case ENOENT:
      return "目录不存在";
    case EACCES:
    case EPERM:
      return "没有权限";
    case EROFS:
      return "磁盘只读";
    case EIO:
      return "读写出错";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case EISDIR:
      return "同名的是文件夹";
    default:
      return "系统错误（" + std::to_string(error) + "）";
  }
}

}  // namespace tarnwick
