# The options every comparison script takes, sourced after the script has set its defaults of BUILD_DIR,
# WORK_DIR, SCALE and RUNS; an unknown option prints the script's header comment.
while getopts "b:w:s:r:" opt; do
    case $opt in
        b) BUILD_DIR=$OPTARG ;;
        w) WORK_DIR=$OPTARG ;;
        s) SCALE=$OPTARG ;;
        r) RUNS=$OPTARG ;;
        *) sed -n '2,/^set /{/^#/p}' "$0"; exit 2 ;;
    esac
done
