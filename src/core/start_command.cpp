#include "core/start_command.h"

#include "core/transport.h"
#include "rules/rule_file.h"

namespace tarnwick {

void show_qr_command(BotContext& ctx) {
  clear_rule_file_note_if_found(ctx.status, rule_file_path(ctx.config.home));
  // With a OneBot implementation the account is already logged in there: it connects
  // instead of showing a code.
  ctx.choose_transport().start();
}

}  // namespace tarnwick
