#!/bin/sh
echo "hello from a script extracted by TAVRO"
