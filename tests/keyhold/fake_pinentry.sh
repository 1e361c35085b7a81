#!/bin/sh
# A scripted pinentry speaking Assuan for the PIN hand-over tests.
# FAKE_PINENTRY_MODE: "pin" (answer FAKE_PINENTRY_PIN, in FAKE_PINENTRY_REPEAT
# data lines when set), "cancel", "hang" (never answers GETPIN) or "die"
# (ends without answering GETPIN).
echo "OK Pleased to meet you"
while IFS= read -r line; do
  case "$line" in
    GETPIN*)
      case "$FAKE_PINENTRY_MODE" in
        cancel) echo "ERR 83886179 Operation cancelled <Pinentry>" ;;
        hang) exec sleep 600 2>/dev/null ;;
        die) exit 1 ;;
        *)
          i=0
          while [ "$i" -lt "${FAKE_PINENTRY_REPEAT:-1}" ]; do
            printf 'D %s\n' "$FAKE_PINENTRY_PIN"
            i=$((i + 1))
          done
          echo "OK" ;;
      esac ;;
    BYE*) echo "OK closing connection"; exit 0 ;;
    *) echo "OK" ;;
  esac
done
