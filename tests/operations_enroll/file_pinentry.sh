#!/bin/sh
# A scripted pinentry for tests of a running service: its answer is read at
# each GETPIN from the file $ENROLL_PINENTRY_FILE (first line "pin" or
# "cancel", second line the PIN), so a test can change it while the service
# runs.
echo "OK Pleased to meet you"
while IFS= read -r line; do
  case "$line" in
    GETPIN*)
      mode=$(sed -n 1p "$ENROLL_PINENTRY_FILE" 2>/dev/null)
      pin=$(sed -n 2p "$ENROLL_PINENTRY_FILE" 2>/dev/null)
      case "$mode" in
        pin) printf 'D %s\nOK\n' "$pin" ;;
        *) echo "ERR 83886179 Operation cancelled <Pinentry>" ;;
      esac ;;
    BYE*) echo "OK closing connection" 2>/dev/null; exit 0 ;;
    *) echo "OK" ;;
  esac
done
