/*
 * Closes the descriptor held, if there is one, before taking over the new one.
 */
#include "platform/base/file.h"

#include <unistd.h>

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}
