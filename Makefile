# The two commands of the README, and the steps they are made of.
.PHONY: all deps build test run clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	@sh scripts/build.sh i686 x86_64

test: deps
	@sh scripts/test.sh

run: deps
	@sh scripts/run.sh

clean:
	rm -rf build
